/*
 * Checks the property-list layer end to end: serialize turns a Value into binary or XML bytes,
 * parse turns bytes back into a Value, and writeFile and readFile do the same through the file
 * system. Most tests build one value, push it through both formats and compare the result with ==,
 * so Value's equality is the oracle. Helpers build binary lists byte by byte to feed hostile or
 * truncated input to parse. runPython checks interchange with Python's plistlib run as python3.
 * The last test checks Value's conversions with no serialization at all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "tests/support/TestSupport.h"

using base::Array;
using base::Data;
using base::Date;
using base::Dictionary;
using base::Value;
using base::plist::Format;

namespace {

// Loops over this array run each format-independent check once per encoding; name labels the
// failure messages.
constexpr Format kFormats[] = {Format::Binary, Format::Xml};
const char* name(Format f) { return f == Format::Binary ? "binary" : "XML"; }

// The span borrows the string's bytes without copying, so the string must stay alive while parse
// reads them; every caller here passes a local or a temporary within the same expression.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Every type, with the values that trip up writers: signs, 64-bit extremes, non-ASCII text, empty
// containers. The date is whole seconds so that XML holds it exactly. The same value is spelled in
// Python in kPythonSample below.
Value sample() {
  Dictionary nested{
      {"array", Array{1, "two", Array{Dictionary{}, Array{}}, Dictionary{{"k", 3.5}}}},
      {"empty dict", Dictionary{}},
      {"empty array", Array{}},
  };
  // Every key and value here must match its entry in kPythonSample, or both plistlib tests fail on
  // comparison.
  return Dictionary{
      {"string", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 <&>\"'"},
      {"empty string", ""},
      {"zero", 0},
      {"negative", -1},
      {"small negative", -300},
      {"int32 min", int64_t{std::numeric_limits<int32_t>::min()}},
      {"int64 min", std::numeric_limits<int64_t>::min()},
      {"int64 max", std::numeric_limits<int64_t>::max()},
      {"2^32", int64_t{1} << 32},
      {"real", 0.1},
      {"negative real", -2.5},
      {"huge real", 1e300},
      {"tiny real", 5e-324},
      {"true", true},
      {"false", false},
      {"data", Data{0, 1, 2, 0xFF}},
      {"empty data", Data{}},
      {"date", Date{700000000}},
      {"nested", nested},
      {"cl\xC3\xA9", "non-ASCII key"},
  };
}

// Python spelling of sample(). Both plistlib tests compare against it with ==, so the two must
// change together. The date adds 700000000 seconds to 2001-01-01, the reference date that Date
// counts from.
const char* kPythonSample = R"(
import datetime, plistlib, sys
sample = {
    'string': 'caf\u00e9 \u65e5\u672c \U0001F600 <&>"\'',
    'empty string': '',
    'zero': 0,
    'negative': -1,
    'small negative': -300,
    'int32 min': -2**31,
    'int64 min': -2**63,
    'int64 max': 2**63 - 1,
    '2^32': 2**32,
    'real': 0.1,
    'negative real': -2.5,
    'huge real': 1e300,
    'tiny real': 5e-324,
    'true': True,
    'false': False,
    'data': b'\x00\x01\x02\xff',
    'empty data': b'',
    'date': datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=700000000),
    'nested': {'array': [1, 'two', [{}, []], {'k': 3.5}], 'empty dict': {}, 'empty array': []},
    'cl\u00e9': 'non-ASCII key',
}
)";

// Runs a Python script (kPythonSample, then body) with the arguments; its exit status and output.
int runPython(const klt::TempDir& dir, const std::string& body, const std::string& arguments,
              std::string* out = nullptr) {
  // The script goes to a file in the temporary directory so it need not be quoted on a command
  // line; callers wrap path arguments in single quotes because the command runs through a shell.
  std::string script = dir.file("check.py");
  std::ofstream(script) << kPythonSample << body;
  // 2>&1 folds Python's tracebacks into out, so a failing assertion can print them.
  return klt::runCommand("python3 '" + script + "' " + arguments + " 2>&1", out);
}

// A binary property list from its objects (4-byte offsets and references), the first one the top.
std::string binaryList(const std::vector<std::string>& objects) {
  // The binary format stores every multi-byte number big-endian, so be32 writes the most
  // significant byte first.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string out = "bplist00";
  std::vector<uint32_t> offsets;
  for (const auto& o : objects) {
    // Each offset counts from the start of the file, 8-byte header included. The table lists the
    // offsets in object order, so an object's index is its reference number.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out += o;
  }
  uint32_t table = static_cast<uint32_t>(out.size());
  for (uint32_t o : offsets) out += be32(o);
  // Start of the 32-byte trailer: six unused bytes, then the offset width and the reference width,
  // both 4.
  out += std::string(6, '\0') + char(4) + char(4);
  // Object count as an 8-byte number whose upper four bytes are zero.
  out += std::string(4, '\0') + be32(static_cast<uint32_t>(objects.size()));
  // Top object index 0, which makes the first object the root.
  out += std::string(8, '\0');
  // Offset of the offset table, again 8 bytes wide.
  out += std::string(4, '\0') + be32(table);
  return out;
}

// A one-element array ("\xA1" and a reference) pointing at object next.
std::string arrayOf(uint32_t next) {
  // The reference is 4 bytes big-endian, matching the reference width that binaryList writes into
  // the trailer.
  return std::string{'\xA1', char(next >> 24), char(next >> 16), char(next >> 8), char(next)};
}

}  // namespace

TEST(PropertyList, EveryTypeRoundTripsInBothFormats) {
  for (Format f : kFormats) {
    base::Data bytes = base::plist::serialize(sample(), f);
    ASSERT_FALSE(bytes.empty()) << name(f);
    std::string head(bytes.begin(), bytes.begin() + 8);
    // "<?xml ve" is the first 8 bytes of an XML declaration, so this check tells the two encodings
    // apart without parsing.
    EXPECT_EQ(head, f == Format::Binary ? "bplist00" : "<?xml ve");
    auto back = base::plist::parse(bytes);
    ASSERT_TRUE(back) << name(f);
    EXPECT_TRUE(*back == sample()) << name(f);
  }
}

// libplist sizes the offsets of its table to the file: past 64 KiB they are 3 bytes wide, which the
// format allows (any width from 1 to 8).
TEST(PropertyList, LargeBinaryFilesWithOddOffsetWidthsReadBack) {
  // 70000 is just past 2^16, 614400 is past 2^19 and 17825792 is past 2^24 = 16777216. Offsets
  // sized to the file therefore need 3, 3 and 4 bytes.
  for (size_t size : {size_t{70000}, size_t{600 * 1024}, size_t{17 * 1024 * 1024}}) {
    base::Data payload(size, 0x5A);
    Value value(base::Dictionary{{"imageData", payload}, {"imageSize", 480}});
    base::Data bytes = base::plist::serialize(value, Format::Binary);
    auto back = base::plist::parse(bytes);
    // The trailer is the last 32 bytes and its seventh byte holds the offset width, so bytes[size
    // - 26] reports that width on failure.
    ASSERT_TRUE(back) << size << " bytes, offsets " << int(bytes[bytes.size() - 26]) << " wide";
    EXPECT_TRUE(*back == value) << size;
  }
}

// Text that is not UTF-8 is written with U+FFFD in place of each stray byte, so that the file reads
// back (libplist would write it as an empty string that it cannot read).
TEST(PropertyList, TextThatIsNotUTF8IsWrittenReadably) {
  // U+FFFD encoded in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string text, written;
  };
  // Each case pairs the input with the text that must read back. In "\xE2UU", E2 starts a
  // three-byte sequence but "U" is no continuation byte, so only E2 is replaced. The last case is
  // valid UTF-8 up to four-byte sequences and must come back unchanged.
  const Case cases[] = {
      {"caf\xE9", "caf" + replacement},
      {"\xE2UU", replacement + "UU"},
      {"\xC0\xAF", replacement + replacement},                    // overlong "/"
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"ok \xE2\x98\x80 \xF0\x9F\x98\x80", "ok \xE2\x98\x80 \xF0\x9F\x98\x80"},
  };
  for (const Case& test : cases) {
    for (Format f : kFormats) {
      // The same text serves as key and value, so dictionary keys and string values both go
      // through the replacement.
      base::Data bytes = base::plist::serialize(base::Dictionary{{test.text, test.text}}, f);
      auto back = base::plist::parse(bytes);
      ASSERT_TRUE(back) << name(f) << " " << test.written;
      EXPECT_TRUE(*back == Value(base::Dictionary{{test.written, test.written}}))
          << name(f) << " " << test.written;
    }
  }
}

TEST(PropertyList, NumbersKeepSignAndPrecision) {
  // The integers sit at width boundaries: -128 fits one signed byte and -129 does not, while 255
  // and 4294967295 are the largest unsigned 8- and 32-bit numbers. Each width a writer might
  // choose is therefore checked for its sign.
  const Value numbers[] = {int64_t{-1},
                           int64_t{-128},
                           int64_t{-129},
                           int64_t{255},
                           int64_t{-65536},
                           int64_t{4294967295},
                           std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(),
                           0.4000000059604645,  // a float widened to double
                           -0.0,
                           1.0 / 3,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (Format f : kFormats) {
    for (const Value& n : numbers) {
      auto back = base::plist::parse(base::plist::serialize(Array{n}, f));
      ASSERT_TRUE(back && back->array() && back->array()->size() == 1) << name(f);
      const Value& item = back->array()->front();
      EXPECT_TRUE(item == n) << name(f) << " " << n.toString().value_or("?") << " read as "
                             << item.toString().value_or("?");
    }
    // NaN never equals itself, so it is tested with isnan after the round trip instead of with ==
    // in the loop above.
    auto nan = base::plist::parse(base::plist::serialize(Array{std::nan("")}, f));
    ASSERT_TRUE(nan && nan->array()->front().real()) << name(f);
    EXPECT_TRUE(std::isnan(*nan->array()->front().real())) << name(f);
  }
  // The text of an XML integer is the signed number itself.
  std::string xml = [] {
    auto b = base::plist::serialize(Array{int64_t{-300}}, Format::Xml);
    return std::string(b.begin(), b.end());
  }();
  // The search needs the exact element text, so any other spelling of -300 fails it.
  EXPECT_NE(xml.find("<integer>-300</integer>"), std::string::npos) << xml;
}

TEST(PropertyList, DatesKeepFractionSignAndRange) {
  struct Case {
    double seconds;
    double xmlSeconds;  // XML holds whole seconds: the second the date falls in
  } cases[] = {
      {0, 0},
      {0.25, 0},
      {-0.5, -1},
      {-4.5, -5},
      {700000000.125, 700000000},
      {3124180800.25, 3124180800},  // 2100-01-01T12:00:00.25Z, beyond a 32-bit count of seconds
      {-3174249600, -3174249600},   // 1900-06-01T00:00:00Z
  };
  for (const auto& c : cases) {
    for (Format f : kFormats) {
      // The binary form keeps the double as given. XML keeps only the whole second, rounded down,
      // so -0.5 reads back as -1 and -4.5 as -5, not truncated toward zero.
      auto back = base::plist::parse(base::plist::serialize(Array{Date{c.seconds}}, f));
      ASSERT_TRUE(back && back->array() && back->array()->front().date()) << c.seconds << " " << name(f);
      EXPECT_EQ(back->array()->front().date()->secondsSinceReferenceDate,
                f == Format::Binary ? c.seconds : c.xmlSeconds)
          << name(f);
    }
  }
}

TEST(PropertyList, GarbageAndTruncatedInputAreRejected) {
  const std::string garbage[] = {
      "",
      "hello",
      "bplist00",
      "bplist00\xFF\xFF\xFF\xFF",
      std::string("bplist00") + std::string(40, '\xFF'),
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "<plist version=\"1.0\"><integer>12</string></plist>",
      "<plist version=\"1.0\"><dict><string>a value without a key</string></dict></plist>",
      std::string("\0\0\0\0", 4),
  };
  // The inputs are empty, too short, cut off mid-document or malformed (a mismatched closing tag,
  // a dictionary value with no key), and parse must return an empty result for each.
  for (const auto& g : garbage) EXPECT_FALSE(base::plist::parse(bytesOf(g))) << g;

  Data full = base::plist::serialize(sample(), Format::Binary);
  // Every proper prefix fails, from zero bytes up to one byte short of the whole. The trailer is
  // the last 32 bytes, so a cut list ends on the wrong bytes.
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_FALSE(base::plist::parse(std::span(full.data(), n))) << "binary cut at " << n;

  // XML cut inside the root element: the closing tags of the containers are missing.
  Data xml = base::plist::serialize(sample(), Format::Xml);
  std::string text(xml.begin(), xml.end());
  // rfind finds the root dictionary's closing tag, because it is the last </dict> in the document.
  size_t rootEnd = text.rfind("</dict>");
  ASSERT_NE(rootEnd, std::string::npos);
  // Stepping by 7 samples cut points across the body and keeps the test fast. Every cut before
  // rootEnd leaves at least the root unclosed.
  for (size_t n = 0; n < rootEnd; n += 7)
    EXPECT_FALSE(base::plist::parse(std::span(xml.data(), n))) << "XML cut at " << n;
}

TEST(PropertyList, HostileShapesAreRejectedWithoutExhaustingTheLibrary) {
  // A chain of arrays nested 100 000 deep: libplist would recurse once per level.
  std::vector<std::string> chain;
  // Object i points at object i + 1 for 99999 arrays and the last object is an empty array, so the
  // chain is 100000 levels deep.
  for (uint32_t i = 1; i < 100000; ++i) chain.push_back(arrayOf(i));
  chain.push_back("\xA0");
  EXPECT_FALSE(base::plist::parse(bytesOf(binaryList(chain))));

  std::string deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // The same 100000-level depth spelled as nested XML arrays.
  for (int i = 0; i < 100000; ++i) deepXml += "<array>";
  for (int i = 0; i < 100000; ++i) deepXml += "</array>";
  deepXml += "</plist>";
  EXPECT_FALSE(base::plist::parse(bytesOf(deepXml)));

  // Forty arrays each holding the next one twice: 2^40 objects once the sharing is expanded.
  std::vector<std::string> shared;
  for (uint32_t i = 1; i <= 40; ++i) {
    std::string twice = arrayOf(i);
    // Turning the marker into a two-element array and appending the same reference makes array i
    // point at array i + 1 twice. The count doubles at each of the 40 levels, hence 2^40 leaves.
    twice[0] = '\xA2';
    shared.push_back(twice + twice.substr(1));
  }
  // The single leaf that every path through the 40 levels ends on.
  shared.push_back(std::string("\x10\x05", 2));
  EXPECT_FALSE(base::plist::parse(bytesOf(binaryList(shared))));

  // An array that contains itself through another.
  EXPECT_FALSE(base::plist::parse(bytesOf(binaryList({arrayOf(1), arrayOf(0)}))));

  // Strings holding a NUL character, as a key (ASCII) and as a value (UTF-16): libplist asserts on them.
  using namespace std::string_literals;
  // A one-entry dictionary whose key is object 1 and whose value is object 2, each given as a
  // 4-byte reference.
  std::string dict = "\xD1\0\0\0\1\0\0\0\2"s;
  EXPECT_FALSE(base::plist::parse(bytesOf(binaryList({dict,
                                                      "\x53"
                                                      "a\0b"s,
                                                      "\x51x"s}))));
  EXPECT_FALSE(base::plist::parse(bytesOf(binaryList({dict, "\x51k"s, "\x62\0a\0\0"s}))));
  // The same two-unit UTF-16 string with U+0100 in place of NUL is accepted, so only the NUL is
  // refused, not UTF-16 strings as such.
  EXPECT_TRUE(base::plist::parse(bytesOf(binaryList({dict, "\x51k"s, "\x62\0a\x01\0"s}))));
  // The s suffix keeps the embedded NUL in the string; a plain literal would end at it.
  EXPECT_FALSE(base::plist::parse(bytesOf("<plist version=\"1.0\"><string>a\0b</string></plist>"s)));

  // Nesting a real file could have still reads, and shared leaves are fine.
  std::vector<std::string> modest;
  // One hundred levels must still parse, so any depth limit lies between 100 and 100000 levels.
  for (uint32_t i = 1; i < 100; ++i) modest.push_back(arrayOf(i));
  modest.push_back("\xA0");
  EXPECT_TRUE(base::plist::parse(bytesOf(binaryList(modest))));
  std::string leafTwice = arrayOf(1);
  leafTwice[0] = '\xA2';
  leafTwice += leafTwice.substr(1);
  // Two references to one integer leaf are sharing without blow-up, and they must read back as two
  // equal elements.
  auto pair = base::plist::parse(bytesOf(binaryList({leafTwice, std::string("\x10\x07", 2)})));
  ASSERT_TRUE(pair);
  EXPECT_TRUE(*pair == (Array{7, 7}));

  Value deep = Array{};
  // Each pass wraps the previous value, giving 101 nested arrays that go through serialize instead
  // of being built by hand.
  for (int i = 0; i < 100; ++i) deep = Array{deep};
  EXPECT_TRUE(base::plist::parse(base::plist::serialize(deep, Format::Xml)));
}

TEST(PropertyList, FilesWrittenHereLoadInPlistlib) {
  klt::TempDir dir;
  for (Format f : kFormats) {
    std::string path = dir.file(std::string("sample.") + name(f));
    ASSERT_TRUE(base::plist::writeFile(path, sample(), f));
    std::string out;
    EXPECT_EQ(runPython(dir,
                        "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
                        "sys.exit(0 if v == sample else print(repr(v)) or 1)\n",
                        "'" + path + "'", &out),
              0)
        << name(f) << ": " << out;
  }
  // Fractions and dates outside a 32-bit count of seconds, in the binary form that keeps them.
  std::string dates = dir.file("dates.plist");
  // -4.5 seconds from the reference date is 2000-12-31 23:59:55.5 and 3124180800.25 is 2100-01-01
  // 12:00:00.25, exactly what want spells out for plistlib.
  ASSERT_TRUE(base::plist::writeFile(dates, Array{Date{-4.5}, Date{3124180800.25}}, Format::Binary));
  std::string out;
  EXPECT_EQ(runPython(dir,
                      "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
                      "want = [datetime.datetime(2000, 12, 31, 23, 59, 55, 500000),\n"
                      "        datetime.datetime(2100, 1, 1, 12, 0, 0, 250000)]\n"
                      "sys.exit(0 if v == want else print(repr(v)) or 1)\n",
                      "'" + dates + "'", &out),
            0)
      << out;
}

TEST(PropertyList, FilesWrittenByPlistlibLoadHere) {
  klt::TempDir dir;
  for (const char* fmt : {"FMT_BINARY", "FMT_XML"}) {
    std::string path = dir.file(std::string("python.") + fmt);
    std::string out;
    // Python writes sample with plistlib.dumps in the named format to path, which readFile then
    // loads here.
    ASSERT_EQ(runPython(dir,
                        std::string("open(sys.argv[1], 'wb').write(plistlib.dumps(sample, fmt=plistlib.") +
                            fmt + "))\n",
                        "'" + path + "'", &out),
              0)
        << out;
    auto read = base::plist::readFile(path);
    ASSERT_TRUE(read) << fmt;
    EXPECT_TRUE(*read == sample()) << fmt;
  }
}

TEST(PropertyList, FilesAreReplacedWholeWithTheirMode) {
  klt::TempDir dir;
  // The sub directory does not exist yet, so writeFile must create it, and readFile on the missing
  // path returns an empty result.
  std::string path = dir.file("sub/list.plist");
  EXPECT_FALSE(base::plist::readFile(path));
  ASSERT_TRUE(base::plist::writeFile(path, Dictionary{{"a", 1}}, Format::Binary, 0600));
  ASSERT_TRUE(base::plist::writeFile(path, Dictionary{{"b", 2}}, Format::Binary, 0600));
  // Only "b" reads back, so the second write replaced the file whole instead of merging into it.
  EXPECT_TRUE(*base::plist::readFile(path) == (Dictionary{{"b", 2}}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; the mode passed to writeFile survives the replacing
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("sub")))
    names.push_back(e.path().filename());
  // Exactly one entry means the replacing writes left no temporary file beside the target.
  EXPECT_EQ(names, std::vector<std::string>{"list.plist"});
  // Nothing a property list can hold is not written at all.
  EXPECT_FALSE(base::plist::writeFile(dir.file("null.plist"), Value(), Format::Binary));
  EXPECT_FALSE(base::files::exists(dir.file("null.plist")));
}

TEST(Value, ConversionsBetweenNumbersBooleansAndStrings) {
  struct Case {
    Value value;
    std::optional<double> real;
    std::optional<int64_t> integer;
    std::optional<bool> boolean;
    std::optional<std::string> string;
  } cases[] = {
      {Value(3.75), 3.75, 3, true, "3.75"},
      {Value(-2.5), -2.5, -2, true, "-2.5"},
      {Value(0.4f), 0.4000000059604645, 0, true, "0.4000000059604645"},
      {Value(int64_t{-7}), -7.0, -7, true, "-7"},
      {Value(0), 0.0, 0, false, "0"},
      {Value(true), 1.0, 1, true, std::nullopt},
      {Value(false), 0.0, 0, false, std::nullopt},
      {Value("12.5"), 12.5, 12, true, "12.5"},
      {Value(" 8 "), 8.0, 8, true, " 8 "},
      {Value("YES"), std::nullopt, std::nullopt, true, "YES"},
      {Value("false"), std::nullopt, std::nullopt, false, "false"},
      {Value("0"), 0.0, 0, false, "0"},
      {Value("abc"), std::nullopt, std::nullopt, std::nullopt, "abc"},
      {Value(""), std::nullopt, std::nullopt, std::nullopt, ""},
      {Value("1e999"), std::nullopt, std::nullopt, std::nullopt, "1e999"},
      {Value(1e300), 1e300, std::nullopt, true, "1e+300"},
      {Value(Data{1}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {Value(Array{}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {Value(Dictionary{}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {Value(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // nullopt means no conversion. Reals become integers by truncation toward zero (3.75 gives 3,
  // -2.5 gives -2). 1e300 has no integer because it lies beyond int64, and "1e999" overflows a
  // double, so it converts to nothing. Booleans have numbers but no text, and "YES" and "false"
  // are booleans without being numbers.
  for (const auto& c : cases) {
    // Values with no text form, such as data, containers and null, get a fixed label instead.
    std::string label = c.value.toString().value_or("(non-text value)");
    EXPECT_EQ(c.value.toDouble(), c.real) << label;
    EXPECT_EQ(c.value.toInteger(), c.integer) << label;
    EXPECT_EQ(c.value.toBool(), c.boolean) << label;
    EXPECT_EQ(c.value.toString(), c.string) << label;
  }
}
