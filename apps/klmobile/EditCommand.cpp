/*
 * Implements `klmobile edit` as a single pass. It declares the options into one EditArguments,
 * then adds the preset's operations and then the frame's after the --op ones, and chooses the
 * output format from OUT. It then decodes IN and checks each operation against the size the editor
 * holds before adding it. The result is rendered through the editor's save path, the editor is
 * released, and the picture is written. Usage problems return through usageError; failures to
 * decode, render or write print one line and return kExitFailure.
 */
#include "apps/klmobile/EditCommand.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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
#include "apps/klmobile/PresetCommands.h"

namespace klmobile {

namespace {

// The quality at which the app saves to the photo library.
constexpr float kDefaultQuality = 0.9f;

// operationArguments and operations are parallel vectors: entry i of the first is the text that
// produced entry i of the second. Every push in this file adds to both, and the check loop in
// runEditCommand indexes them together.
struct EditArguments {
  std::string input;
  std::string output;
  // Only a placeholder: runEditCommand overwrites it with the format taken from OUT's extension
  // once parsing has succeeded.
  EditOutputFormat format = EditOutputFormat::Jpeg;
  float quality = kDefaultQuality;
  std::optional<std::string> preset;
  std::optional<std::string> frame;
  std::vector<std::string> operationArguments;
  std::vector<std::unique_ptr<KLEditOperation>> operations;
};

// The parser keeps references into `arguments`, so the struct must outlive parseArguments.
// runEditCommand keeps it on its own stack for that reason.
void declareArguments(base::ArgsParser& parser, EditArguments& arguments) {
  parser.addPositional(arguments.input, "IN", "the photo to edit, JPEG or PNG");
  addOutputOption(parser, arguments.output, "OUT", "the file to write: JPEG, PNG or rbmp by its extension");
  parser.addOption({.name = "op",
                    .valueName = "NAME[=VALUE]",
                    .help = "an operation (below); each is applied in the order given"},
                   base::ArgsParser::Repeat::Many,
                   [&arguments](const std::string& text) -> base::ErrorOr<void> {
                     // Each --op is parsed as soon as the parser meets it. An unknown name or an
                     // out-of-range value therefore fails argument parsing, carrying
                     // parseEditOperation's message.
                     ParsedOperation op = parseEditOperation(text);
                     if (!op.operation) return base::Error(op.error);
                     // The label is kept so a later size or overlap refusal can name the argument
                     // as typed, e.g. "--op crop=0,0,50,50: the rectangle lies outside...".
                     arguments.operationArguments.push_back("--op " + text);
                     arguments.operations.push_back(std::move(op.operation));
                     return {};
                   });
  parser.addOption(
      arguments.quality,
      {.name = "quality", .valueName = "Q", .help = "the JPEG quality from 0 to 1 (default 0.9)"},
      base::args::numberIn(0.0f, 1.0f, "--quality takes a number from 0 to 1, not '{}'"));
  parser.addOption(arguments.preset,
                   {.name = "preset",
                    .valueName = "ID",
                    .help = "a preset, applied after the operations (klmobile presets lists them)"});
  parser.addOption(
      arguments.frame,
      {.name = "frame", .valueName = "ID", .help = "a frame, drawn last (klmobile frames lists them)"});
  parser.setDetails("Operations:\n" + editOperationHelp());
}

// runEditCommand sets errno to 0 just before decoding, so a nonzero errno here comes from the
// decode. The system's reason is appended only in that case. Corrupt, and any code not listed,
// gets the final "damaged or truncated" sentence.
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
// rendered. The editor's last act: the decoded photo goes as soon as the
// render has drawn it.
gfx::ImageRef renderAsSaving(KLImageEditor& editor) {
  // Stays null if the editor hands back no image; runEditCommand reports that as lack of memory.
  gfx::ImageRef result;
  bool arrived = false;
  // The callback writes `result` and `arrived`, which live on this stack frame, so the function
  // must not return before the callback has run.
  editor.saveLastWithTarget(
      base::TargetAction<gfx::ImageRef>(&arrived, "editorDidSave", [&](gfx::ImageRef image) {
        result = std::move(image);
        arrived = true;
      }));
  // Each pass runs the main run loop, where the result is handed back. A pass that hits the
  // ten-minute limit simply starts another, so the function returns only once `arrived` is true.
  while (!base::RunLoop::main().runUntil([&] { return arrived; }, std::chrono::minutes(10))) {
  }
  return result;
}

}  // namespace

int runEditCommand(base::ArgsParser& parser, const std::vector<std::string>& args) {
  EditArguments arguments;
  declareArguments(parser, arguments);
  // A status here means parsing has already finished the command, with help or a usage error, and
  // it is returned unchanged.
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  // The preset's and the frame's operations join the --op ones, each checked against the picture.
  if (arguments.preset) {
    // Each operation of the preset receives the same "--preset ID" label. A preset of three
    // operations pushes that label three times, which keeps the two vectors the same length.
    auto operations = presetOperations(*arguments.preset);
    if (!operations)
      return usageError(parser, "--preset " + *arguments.preset + ": " + operations.error().message());
    for (auto& operation : *operations) {
      arguments.operationArguments.push_back("--preset " + *arguments.preset);
      arguments.operations.push_back(std::move(operation));
    }
  }
  if (arguments.frame) {
    auto operation = frameOperation(*arguments.frame);
    if (!operation)
      return usageError(parser, "--frame " + *arguments.frame + ": " + operation.error().message());
    arguments.operationArguments.push_back("--frame " + *arguments.frame);
    arguments.operations.push_back(operation.releaseValue());
  }
  // Checked before the photo is decoded, so a bad extension costs no decoding.
  std::optional<EditOutputFormat> format = outputFormatForPath(arguments.output);
  if (!format)
    return usageError(parser,
                      "the output file " + arguments.output + " must end in .jpg, .jpeg, .png or .rbmp");
  arguments.format = *format;

  // Cleared so describeDecodeFailure can tell whether the decode itself set errno.
  errno = 0;
  auto decoded = gfx::decodeImageFile(arguments.input);
  if (!decoded) {
    printError(describeDecodeFailure(arguments.input, decoded.error()));
    return kExitFailure;
  }
  // The editor holds the only reference to the photo, so that it can go as soon
  // as the editor does.
  auto editor = std::make_unique<KLImageEditor>(decoded.releaseValue());
  // Each operation is checked against editor->size() before it is added. The first refusal returns
  // before rendering, and the operations after it are never moved into the editor.
  for (size_t i = 0; i < arguments.operations.size(); ++i) {
    const std::string problem =
        checkOperationFits(*arguments.operations[i], arguments.operationArguments[i], editor->size());
    if (!problem.empty()) return usageError(parser, problem);
    editor->addOperation(std::move(arguments.operations[i]));
  }

  gfx::ImageRef result = renderAsSaving(*editor);
  // Releases the editor and its decoded photo before encoding, so both are gone before the encoder
  // allocates its bytes.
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
  // Prints the rendered size, which may differ from the input after crop, rotate, square, scale or
  // a frame.
  std::printf("%s: %d x %d\n", arguments.output.c_str(), result->width(), result->height());
  return kExitSuccess;
}

}  // namespace klmobile
