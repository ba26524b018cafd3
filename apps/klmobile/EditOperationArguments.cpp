/*
 * A single table of operation forms (name, value form, help and factory) drives parsing, the help
 * text and the list of names in an error, so adding a row adds all three. parseEditOperation
 * splits an argument at its first '=' and finds the row whose name matches exactly. It enforces
 * whether a value is allowed, then calls the factory, which returns either the built operation or
 * a description of the values it accepts. checkOperationFits later tests a built operation against
 * the picture size it will meet.
 */
#include "apps/klmobile/EditOperationArguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLGeometricOperations.h"

namespace klmobile {

namespace {

// Accepts only text that strtod consumes entirely and that is finite: "1.5" gives 1.5, while " 1",
// "1x", "inf" and "nan" give nullopt. The leading-space test is needed because strtod would
// otherwise skip whitespace. Forms strtod accepts, such as "0x10" for 16 or "1e2", still pass.
std::optional<double> parseNumber(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Keeps empty parts: "1,,2" gives {"1","","2"} and "" gives {""}. An empty crop field therefore
// reaches parseNumber and is refused.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// What an operation makes of its value: the operation, or a description of the values it takes.
struct Outcome {
  std::unique_ptr<KLEditOperation> operation;
  const char* expected = nullptr;
};

struct OperationForm {
  const char* name;
  const char* valueForm;  // nullptr: takes no value
  const char* help;
  std::function<Outcome(const std::string& value)> make;
};

// Bounds are inclusive and captured by value. For exposure, "64" is accepted and "64.1" refused;
// NaN cannot arrive because parseNumber already rejects it.
template <typename Operation>
std::function<Outcome(const std::string&)> amountInRange(double lowest, double highest,
                                                         const char* expected) {
  return [=](const std::string& value) -> Outcome {
    std::optional<double> amount = parseNumber(value);
    if (!amount || *amount < lowest || *amount > highest) return {nullptr, expected};
    auto operation = std::make_unique<Operation>();
    operation->setAmount(float(*amount));
    return {std::move(operation)};
  };
}

// The hue range is inclusive at both ends, so 6 is accepted.
Outcome makeTint(const std::string& value) {
  std::optional<double> hue = parseNumber(value);
  if (!hue || *hue < 0 || *hue > 6)
    return {nullptr, "a hue from 0 to 6 (red 0, yellow 1, green 2, cyan 3, blue 4, magenta 5)"};
  auto operation = std::make_unique<KLTintOperation>();
  operation->setHue(float(*hue));
  return {std::move(operation)};
}

// Ignores its argument. The "bw" row has no value form, so parseEditOperation refuses any value
// before calling this.
Outcome makeBlackAndWhite(const std::string&) {
  auto operation = std::make_unique<KLSaturationOperation>();
  operation->setAmount(0);
  return {std::move(operation)};
}

// Any finite number is taken, with no range; the resulting size is checked later by
// checkOperationFits.
Outcome makeRotate(const std::string& value) {
  std::optional<double> radians = parseNumber(value);
  if (!radians) return {nullptr, "an angle in radians, counter-clockwise"};
  auto operation = std::make_unique<KLRotateOperation>();
  operation->setRotation(float(*radians));
  return {std::move(operation)};
}

// Matches exact lowercase strings only: "H", "hh" or an empty value are refused.
Outcome makeFlip(const std::string& value) {
  const bool horizontally = value == "h" || value == "hv" || value == "vh";
  const bool vertically = value == "v" || value == "hv" || value == "vh";
  if (!horizontally && !vertically) return {nullptr, "h (left to right), v (top to bottom) or hv (both)"};
  auto operation = std::make_unique<KLFlipOperation>();
  operation->setFlipHorizontally(horizontally);
  operation->setFlipVertically(vertically);
  return {std::move(operation)};
}

Outcome makeCrop(const std::string& value) {
  constexpr const char* expected =
      "X,Y,W,H[,STRAIGHTEN]: a rectangle in pixels (width and height above 0) and an angle in radians";
  std::vector<double> numbers;
  for (const std::string& part : split(value, ',')) {
    std::optional<double> number = parseNumber(part);
    if (!number) return {nullptr, expected};
    numbers.push_back(*number);
  }
  // Counted after every field has parsed, so a non-number and a wrong count give the same message.
  if (numbers.size() != 4 && numbers.size() != 5) return {nullptr, expected};
  if (!(numbers[2] > 0) || !(numbers[3] > 0)) return {nullptr, expected};
  auto operation = std::make_unique<KLCropOperation>();
  operation->setBounds(gfx::Rect(float(numbers[0]), float(numbers[1]), float(numbers[2]), float(numbers[3])));
  if (numbers.size() == 5) operation->setStraighten(float(numbers[4]));
  return {std::move(operation)};
}

Outcome makeSquare(const std::string&) { return {std::make_unique<KLSquareOperation>()}; }

Outcome makeScale(const std::string& value) {
  std::optional<double> factor = parseNumber(value);
  // The range is above 0 and at most 16: "0" and "16.5" are refused, "16" is accepted.
  if (!factor || !(*factor > 0) || *factor > 16) return {nullptr, "a factor above 0 and at most 16"};
  auto operation = std::make_unique<KLScaleOperation>();
  operation->setAmount(float(*factor));
  return {std::move(operation)};
}

// Built once on first use. The row order sets the order of the help lines and of the names listed
// for an unknown operation.
const std::vector<OperationForm>& operationForms() {
  static const std::vector<OperationForm> all = {
      {"exposure", "A", "brightens (A > 0) or darkens (A < 0) the middle tones; A from -64 to 64",
       amountInRange<KLExposureOperation>(-64, 64, "a number from -64 to 64")},
      {"saturation", "S", "colour strength from 0 (gray) through 1 (unchanged) to 2",
       amountInRange<KLSaturationOperation>(0, 2, "a number from 0 to 2")},
      {"contrast", "A", "contrast factor from 0 (flat gray) through 1 (unchanged) to 4",
       amountInRange<KLContrastOperation>(0, 4, "a number from 0 to 4")},
      {"softfocus", "A", "blends in a blur A pixels wide; A from 1 (none) to 254",
       amountInRange<KLSoftFocusOperation>(1, 254, "a number from 1 to 254")},
      {"tint", "H", "tones the picture in one hue; H from 0 to 6 (0 red, 2 green, 4 blue)", makeTint},
      {"sketch", "A", "pencil drawing; A from 0 (most tones) to 7 (fewest)",
       amountInRange<KLSketchOperation>(0, 7, "a number from 0 to 7")},
      {"bw", nullptr, "black and white (saturation 0)", makeBlackAndWhite},
      {"rotate", "RADIANS", "turns counter-clockwise onto a canvas that holds the whole picture", makeRotate},
      {"flip", "h|v|hv", "mirrors left to right (h), top to bottom (v) or both", makeFlip},
      {"crop", "X,Y,W,H[,STRAIGHTEN]",
       "straightens by STRAIGHTEN radians, then cuts the rectangle (pixels from the top left)", makeCrop},
      {"square", nullptr, "cuts the centred square", makeSquare},
      {"scale", "F", "scales by F (above 0, at most 16)", makeScale},
  };
  return all;
}

// Joins the names with ", ", e.g. "exposure, saturation, contrast, ...", for the unknown-operation
// message.
std::string operationNames() {
  std::string names;
  for (const OperationForm& form : operationForms())
    names += std::string(names.empty() ? "" : ", ") + form.name;
  return names;
}

}  // namespace

// Only the first '=' splits the argument, so "crop=1,2,3,4" has the value "1,2,3,4". "bw=" counts
// as having a value and is refused. "exposure=" passes an empty value, which the factory refuses
// as "not ''". Name matching is case-sensitive.
ParsedOperation parseEditOperation(const std::string& argument) {
  const size_t equals = argument.find('=');
  const std::string name = argument.substr(0, equals);
  const bool hasValue = equals != std::string::npos;
  const std::string value = hasValue ? argument.substr(equals + 1) : std::string();
  for (const OperationForm& form : operationForms()) {
    if (name != form.name) continue;
    const std::string prefix = "--op " + argument + ": ";
    if (!form.valueForm) {
      if (hasValue) return {nullptr, prefix + name + " takes no value"};
    } else if (!hasValue) {
      return {nullptr, prefix + name + " needs a value: " + name + "=" + form.valueForm};
    }
    Outcome outcome = form.make(value);
    if (!outcome.operation)
      return {nullptr, prefix + name + " takes " + outcome.expected + ", not '" + value + "'"};
    return {std::move(outcome.operation), {}};
  }
  // Reached only when no row's name matches.
  return {nullptr,
          "--op " + argument + ": unknown operation '" + name + "'; the operations are " + operationNames()};
}

std::string editOperationHelp() {
  std::string help;
  for (const OperationForm& form : operationForms()) {
    // Padding to 26 columns lines up the help texts; the longest form, "crop=X,Y,W,H[,STRAIGHTEN]"
    // at 25 characters, still fits. A longer form would not be cut, only left unpadded.
    std::string usage = std::string(form.name) + (form.valueForm ? std::string("=") + form.valueForm : "");
    usage.resize(std::max<size_t>(usage.size(), 26), ' ');
    help += "  " + usage + " " + form.help + "\n";
  }
  return help;
}

std::string checkOperationFits(const KLEditOperation& operation, const std::string& argument,
                               gfx::Size before) {
  const std::string prefix = argument + ": ";
  // The crop is tested against the canvas after straightening, not the unrotated picture. The
  // tests are strict, so an edge that only touches fails: on a 100 x 80 canvas, x=100 is refused,
  // and so is x=-10 with width 10.
  if (const auto* crop = dynamic_cast<const KLCropOperation*>(&operation)) {
    const gfx::Size canvas = KLRotateOperation::calculateFinalSize(before, crop->straighten()).size();
    const gfx::Rect& r = crop->bounds();
    if (!(r.x < canvas.width && r.x + r.width > 0 && r.y < canvas.height && r.y + r.height > 0)) {
      char size[64];
      std::snprintf(size, sizeof size, "%g x %g", std::ceil(canvas.width), std::ceil(canvas.height));
      return prefix + "the rectangle lies outside the " + size + " picture";
    }
  }
  // Every operation, a crop included, is then sized. Each side is rounded up and tested against
  // the side and area limits. Scaling 4000 x 3000 by 16 gives 64000 sides and is refused; 10000 x
  // 10001 passes the side test but exceeds the 100,000,000-pixel area.
  const gfx::Size after = operation.applyToSize(before);
  const double width = std::ceil(after.width), height = std::ceil(after.height);
  if (width > kLargestEditSide || height > kLargestEditSide || width * height > kLargestEditPixels) {
    char size[64];
    std::snprintf(size, sizeof size, "%g x %g", width, height);
    return prefix + "the result, " + size + " pixels, would be too large";
  }
  return {};
}

}  // namespace klmobile
