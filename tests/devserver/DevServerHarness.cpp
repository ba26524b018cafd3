/*
 * Implements the harness the tests use. ServerProcess launches the devserver binary and builds
 * https URLs to it. HttpsClient sends requests through one reused libcurl handle and collects the
 * status, body, headers and content type. xmlValue parses an answer with expat into a small tree
 * and reads one element's text or attribute along a slash path. formBody builds multipart bodies
 * for postForm. pythonSignature gets a reference HMAC-SHA1 signature from a python3 script it
 * writes into a work folder.
 */
#include "tests/devserver/DevServerHarness.h"

#include <curl/curl.h>
#include <expat.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dst {

ServerProcess::ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArguments)
    : process_(
          [&] {
            // The lambda builds the full argument list before process_ is built from it. Fixed
            // arguments come first, then the caller's, e.g. "--seed test". Port 0 is passed, which
            // is why url() asks port() rather than using a fixed number.
            std::vector<std::string> arguments = {KLMOBILE_DEVSERVER_PATH, "--port", "0", "--data", dataDir};
            arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
            return arguments;
          }(),
          dataDir + "/stderr.txt") {}

std::string ServerProcess::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

// Same layout as multipartBody in the content fixture, but with no file parts.
std::string formBody(const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

namespace {

size_t collectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Returning the full byte count tells curl that everything was taken; any other value would
  // abort the transfer.
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
  std::string line(data, size * count);
  size_t colon = line.find(':');
  // The status line and the blank line that ends the headers have no colon, so they are skipped.
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Names are lowercased so lookups do not depend on how the server cases them. If a name
    // repeats, the later value replaces the earlier one.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(target))[name] = value;
  }
  return size * count;
}

}  // namespace

// One easy handle serves every request; send resets it each time.
HttpsClient::HttpsClient(std::string caFile) : caFile_(std::move(caFile)), curl_(curl_easy_init()) {}

HttpsClient::~HttpsClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

Response HttpsClient::send(const std::string& method, const std::string& url, const Headers& headers,
                           const std::string* body, bool withClientID) {
  CURL* curl = static_cast<CURL*>(curl_);
  // The reset clears options from the previous request, so a body or NOBODY setting does not carry
  // over.
  curl_easy_reset(curl);
  Response response;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // With a custom "HEAD" method, curl still waits for a body unless NOBODY is set.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  if (body) {
    // curl does not copy this buffer, so body must outlive curl_easy_perform. It does, because the
    // caller owns it for the whole call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_slist* list = nullptr;
  if (withClientID) list = curl_slist_append(list, (std::string("X-Client-Id: ") + kClientID).c_str());
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  // An empty "Expect:" stops curl from sending "Expect: 100-continue" and waiting before it
  // uploads larger POST bodies.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  response.curlCode = curl_easy_perform(curl);
  // status stays 0 when no HTTP answer arrived; curlCode then holds the transport error.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType) response.contentType = contentType;
  curl_slist_free_all(list);
  return response;
}

Response HttpsClient::get(const std::string& url, const Headers& headers, bool withClientID) {
  return send("GET", url, headers, nullptr, withClientID);
}

Response HttpsClient::postForm(const std::string& url, const Fields& fields, const Headers& headers) {
  Headers all = headers;
  all.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
  std::string body = formBody(fields);
  return send("POST", url, all, &body);
}

namespace {

// One element: its attributes, its child elements in order, and all its character data joined
// together.
struct Node {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Node> children;
  std::string text;
};

struct TreeBuilder {
  Node root;
  // Points at open elements from the root down. A new child goes into its parent's vector, which
  // can move that parent's earlier children. Those children are already closed and off the stack,
  // and no open ancestor's vector changes, so the pointers stay valid.
  std::vector<Node*> stack;
  // Marks that the first element has been seen; that element fills root in place instead of
  // becoming a child.
  bool started = false;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* builder = static_cast<TreeBuilder*>(data);
  Node* node;
  if (!builder->started) {
    builder->started = true;
    node = &builder->root;
  } else {
    builder->stack.back()->children.emplace_back();
    node = &builder->stack.back()->children.back();
  }
  node->name = name;
  // expat passes attributes as a null-terminated list of name, value pairs.
  for (int i = 0; attributes[i]; i += 2) node->attributes[attributes[i]] = attributes[i + 1];
  builder->stack.push_back(node);
}

void XMLCALL endElement(void* data, const XML_Char*) { static_cast<TreeBuilder*>(data)->stack.pop_back(); }

void XMLCALL characters(void* data, const XML_Char* text, int length) {
  auto* builder = static_cast<TreeBuilder*>(data);
  // Text outside the root element is dropped. Whitespace between child elements is kept in the
  // parent's text.
  if (!builder->stack.empty()) builder->stack.back()->text.append(text, static_cast<size_t>(length));
}

}  // namespace

// Parses the whole document on every call. Returns nullopt for malformed XML, a root that does not
// match the first step, a missing step or a missing attribute. A path reads
// "results/album/assets#total_count": the element steps come before "#" and the attribute name
// after it.
std::optional<std::string> xmlValue(const std::string& document, const std::string& path) {
  TreeBuilder builder;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, startElement, endElement);
  XML_SetCharacterDataHandler(parser, characters);
  bool parsed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!parsed || !builder.started) return std::nullopt;

  std::string elements = path, attribute;
  size_t hash = path.find('#');
  if (hash != std::string::npos) {
    elements = path.substr(0, hash);
    attribute = path.substr(hash + 1);
  }
  std::vector<std::string> steps;
  std::stringstream stream(elements);
  for (std::string step; std::getline(stream, step, '/');) steps.push_back(step);
  if (steps.empty() || steps[0] != builder.root.name) return std::nullopt;
  const Node* node = &builder.root;
  for (size_t i = 1; i < steps.size(); ++i) {
    // Takes the first child with the step's name, so "results/albums/album" reads only the first
    // album listed.
    auto it = std::find_if(node->children.begin(), node->children.end(),
                           [&](const Node& child) { return child.name == steps[i]; });
    if (it == node->children.end()) return std::nullopt;
    node = &*it;
  }
  // With no "#", the element's collected text is returned, which can be "" for an element with no
  // text.
  if (attribute.empty()) return node->text;
  auto found = node->attributes.find(attribute);
  if (found == node->attributes.end()) return std::nullopt;
  return found->second;
}

// Writes the fields as JSON and a python3 script into workDir, runs the script and returns its
// base64 output. The script sorts the fields by lowercased name, joins each name with its value
// (lowercased unless the variant is valuesNotLowered) into one string, and signs it with
// HMAC-SHA1. A non-zero exit from python3 throws.
std::string pythonSignature(const Fields& fields, const std::string& workDir, SignatureVariant variant) {
  // Fields go to python as a JSON list of pairs.
  auto quote = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
        continue;
      }
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string json = "[";
  for (size_t i = 0; i < fields.size(); ++i)
    json += (i ? "," : "") + std::string("[") + quote(fields[i].first) + "," + quote(fields[i].second) + "]";
  json += "]";
  std::ofstream(workDir + "/fields.json", std::ios::binary) << json;
  const char* lower = variant == SignatureVariant::valuesNotLowered ? "v" : "v.lower()";
  const char* key = "b'e5a07c3b91d84f26a8c1037bd4f69e52\\0'";
  std::ofstream(workDir + "/sign.py")
      << "import base64, hashlib, hmac, json, sys\n"
         "fields = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      << "text = ''.join(k + " << lower << " for k, v in sorted(fields, key=lambda f: f[0].lower()))\n"
      << "key = " << key << "\n"
      << "print(base64.b64encode(hmac.new(key, text.encode('utf-8'), "
         "hashlib.sha1).digest()).decode())\n";
  std::string out;
  if (klt::runCommand("python3 '" + workDir + "/sign.py' '" + workDir + "/fields.json'", &out) != 0)
    throw std::runtime_error("python3 failed");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace dst
