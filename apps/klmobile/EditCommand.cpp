#include "apps/klmobile/EditCommand.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Classes/editing/KLImageEditor.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TargetAction.h"
#include "Platform/gfx/Codecs.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/EditOperationArguments.h"
#include "apps/klmobile/EditOutput.h"

namespace klmobile {

namespace {

// The quality at which the app saves to the photo library.
constexpr float kDefaultQuality = 0.9f;

struct EditArguments {
  std::string input;
  std::string output;
  EditOutputFormat format = EditOutputFormat::Jpeg;
  float quality = kDefaultQuality;
  std::vector<std::string> operationArguments;
  std::vector<std::unique_ptr<KLEditOperation>> operations;
};

int usageError(const std::string& problem) {
  printError(problem + " (klmobile edit --help)");
  return kExitUsage;
}

std::optional<float> parseQuality(const std::string& text) {
  char* end = nullptr;
  const float quality = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(quality >= 0 && quality <= 1)) return std::nullopt;
  return quality;
}

// Reads the arguments into *parsed; a problem as one sentence (its exit status in *status), or empty.
std::string parseArguments(const std::vector<std::string>& args, EditArguments* parsed, int* status) {
  *status = kExitUsage;
  std::optional<std::string> output;
  std::vector<std::string> inputs;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (optionsEnded || name == "-" || name.empty() || name[0] != '-') {
      inputs.push_back(name);
      continue;
    }
    if (name == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> value;
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name != "-o" && name != "--output" && name != "--op" && name != "--quality" && name != "--preset")
      return "unexpected argument '" + args[i] + "'";
    if (!value) {
      if (i + 1 >= args.size()) return "the option " + name + " needs a value";
      value = args[++i];
    }
    if (name == "-o" || name == "--output") {
      if (output) return "give one output file (-o OUT)";
      output = *value;
    } else if (name == "--op") {
      ParsedOperation op = parseEditOperation(*value);
      if (!op.operation) return op.error;
      parsed->operationArguments.push_back(*value);
      parsed->operations.push_back(std::move(op.operation));
    } else if (name == "--quality") {
      std::optional<float> quality = parseQuality(*value);
      if (!quality) return "--quality takes a number from 0 to 1, not '" + *value + "'";
      parsed->quality = *quality;
    } else {
      *status = kExitFailure;  // as for the commands this build does not have
      return "--preset " + *value + ": presets are not in this build yet";
    }
  }
  if (inputs.size() != 1) return inputs.empty() ? "no input photo given" : "give one input photo";
  if (!output || output->empty()) return "no output file given (-o OUT)";
  std::optional<EditOutputFormat> format = outputFormatForPath(*output);
  if (!format) return "the output file " + *output + " must end in .jpg, .jpeg, .png or .rbmp";
  parsed->input = inputs[0];
  parsed->output = *output;
  parsed->format = *format;
  return {};
}

std::string describeDecodeFailure(const std::string& path, const base::Error& error) {
  switch (error.code<gfx::DecodeError>()) {
    case gfx::DecodeError::Unreadable:
      return "cannot read " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    case gfx::DecodeError::UnknownFormat:
      return path + " is neither a JPEG nor a PNG picture";
    case gfx::DecodeError::TooLarge:
      return path + " is too large to edit";
    case gfx::DecodeError::Corrupt:
      break;
  }
  return path + " is damaged or truncated and cannot be read";
}

// The full-size render, the way saving does it: on the editor's save thread,
// the result handed back on the main run loop. nullptr when it could not be
// rendered.
gfx::ImageRef renderAsSaving(KLImageEditor& editor) {
  gfx::ImageRef result;
  bool arrived = false;
  editor.saveWithTarget(
      base::TargetAction<gfx::ImageRef>(&arrived, "editorDidSave", [&](gfx::ImageRef image) {
        result = std::move(image);
        arrived = true;
      }));
  while (!base::RunLoop::main().runUntil([&] { return arrived; }, std::chrono::minutes(10))) {
  }
  return result;
}

}  // namespace

const char* editCommandSynopsis() {
  static const std::string synopsis =
      "IN -o OUT [--op NAME[=VALUE]]... [--quality Q]\n\n"
      "IN is a JPEG or PNG photo; OUT is written as JPEG (quality Q from 0 to "
      "1, default 0.9), PNG or rbmp\n"
      "by its extension. The operations are applied in the order given:\n" +
      editOperationHelp();
  return synopsis.c_str();
}

int runEditCommand(const std::vector<std::string>& args) {
  EditArguments arguments;
  int status = kExitUsage;
  if (std::string problem = parseArguments(args, &arguments, &status); !problem.empty()) {
    if (status != kExitUsage) {
      printError(problem);
      return status;
    }
    return usageError(problem);
  }

  errno = 0;
  auto decoded = gfx::decodeImageFile(arguments.input);
  if (!decoded) {
    printError(describeDecodeFailure(arguments.input, decoded.error()));
    return kExitFailure;
  }
  // The editor holds the only reference to the photo, so that it can go as soon
  // as the editor does.
  auto editor = std::make_unique<KLImageEditor>(decoded.releaseValue());
  for (size_t i = 0; i < arguments.operations.size(); ++i) {
    const std::string problem =
        checkOperationFits(*arguments.operations[i], arguments.operationArguments[i], editor->size());
    if (!problem.empty()) return usageError(problem);
    editor->addOperation(std::move(arguments.operations[i]));
  }

  gfx::ImageRef result = renderAsSaving(*editor);
  editor.reset();
  if (!result) {
    printError("there is not enough memory to render the edited photo");
    return kExitFailure;
  }
  if (std::string failure = writeEditedImage(*result, arguments.output, arguments.format, arguments.quality);
      !failure.empty()) {
    printError(failure);
    return kExitFailure;
  }
  std::printf("%s: %d x %d\n", arguments.output.c_str(), result->width(), result->height());
  return kExitSuccess;
}

}  // namespace klmobile
