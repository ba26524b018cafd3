#include "Classes/screens/browse/KLJoinViewController.h"

#include <algorithm>

#include "Classes/screens/browse/KLCountryViewController.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/screens/browse/KLProgressViewController.h"
#include "Classes/screens/browse/KLShareRecipients.h"
#include "Classes/screens/browse/KLVerifyEmailViewController.h"
#include "Classes/screens/browse/KLWebViewController.h"
#include "Classes/service/KLMivlakCreateAccountTransaction.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Localized.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Animation.h"

namespace {

QString localizedText(const char* key) { return QString::fromStdString(base::localized(key)); }

bool lengthWithin(const QString& trimmed, int minimum, int maximum) {
  return trimmed.size() >= minimum && trimmed.size() <= maximum;
}

bool validName(const QString& trimmed) {
  if (!lengthWithin(trimmed, 1, 50)) return false;
  return std::none_of(trimmed.begin(), trimmed.end(),
                      [](QChar c) { return KLJoinViewController::forbiddenNameCharacters().contains(c); });
}

bool validPersonalURL(const QString& trimmed) {
  return lengthWithin(trimmed, 3, 20) &&
         std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// No white space anywhere, then the plain address rule the share form uses.
bool validEmail(const QString& trimmed) {
  if (!lengthWithin(trimmed, 3, 60)) return false;
  if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); })) return false;
  return KLShareRecipientIsValid(trimmed.toStdString());
}

}  // namespace

KLJoinViewController::KLJoinViewController(QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("JoinViewController"), parent) {
  setAllowRotate(false);
  for (int i = 0; i < kFieldCount; ++i) fields_.push_back(QString());
  setTitle(localizedText("SignUp"));
  setLeftButtonTitle(localizedText("Cancel"));
  editing_.onFirstBegan = [this] { moveKeyboardToolbar(true); };
  editing_.onLastEnded = [this] {
    moveKeyboardToolbar(false);
    focusedField_ = -1;
    emit focusChanged();
  };
}

KLJoinViewController::~KLJoinViewController() {
  if (std::shared_ptr<KLMivlakTransaction> creating = creating_.lock()) creating->cancel();
  if (progress_) progress_->hideModalView();
}

const KLSettings& KLJoinViewController::settings() const {
  return session_ ? session_->settings() : KLSettings::sharedSettings();
}

int KLJoinViewController::maximumLength(int field) {
  switch (field) {
    case FirstName:
    case LastName:
      return 50;
    case Email:
      return 60;
    case Password:
    case RetypePassword:
      return 12;
    case PersonalURL:
      return 20;
    default:
      return 0;
  }
}

const QString& KLJoinViewController::forbiddenNameCharacters() {
  static const QString set = QStringLiteral("._@/\\|^#;[]{}<>$%!&*()-+?`'\":~");
  return set;
}

bool KLJoinViewController::setFieldText(int field, const QString& text) {
  if (field < 0 || field >= kFieldCount) return false;
  if (text.size() > maximumLength(field)) {
    // The view shows what it was given back.
    emit fieldTextsChanged();
    return false;
  }
  if (fields_[field] != text) {
    fields_[field] = text;
    emit fieldTextsChanged();
  }
  return true;
}

void KLJoinViewController::toggleReceiveEmails() {
  receiveEmails_ = !receiveEmails_;
  emit togglesChanged();
}

void KLJoinViewController::toggleAgreement() {
  agreement_ = !agreement_;
  unmarkInvalid(Agreement);
  emit togglesChanged();
}

bool KLJoinViewController::validateFields() {
  errors_.clear();
  auto trimmed = [this](int field) { return fields_[field].trimmed(); };
  auto rule = [this](int control, bool valid, const char* key) {
    if (valid) return;
    markInvalid(control);
    errors_.push_back(QString::fromLatin1(key));
  };
  rule(FirstName, validName(trimmed(FirstName)), "FirstNameInvalid");
  rule(LastName, validName(trimmed(LastName)), "LastNameInvalid");
  rule(Email, validEmail(trimmed(Email)), "EmailInvalid");
  rule(Password, lengthWithin(trimmed(Password), 6, 12), "PasswordInvalid");
  rule(RetypePassword, fields_[RetypePassword] == fields_[Password], "RetypePasswordInvalid");
  rule(PersonalURL, validPersonalURL(trimmed(PersonalURL)), "PersonalURLInvalid");
  rule(Agreement, agreement_, "AgreementInvalid");
  if (errors_.isEmpty()) return true;
  showNextError();
  return false;
}

void KLJoinViewController::showNextError() {
  if (errors_.isEmpty()) return;
  QString key = errors_.takeFirst();
  // The error is a whole sentence: the alert's message, not its bold title.
  showAlert(QString(), QString::fromStdString(base::localized(key.toStdString())));
}

void KLJoinViewController::showAlert(const QString& title, const QString& message) {
  QPointer<KLJoinViewController> self(this);
  auto* alert = new ui::AlertView(title, message, localizedText("OK"), {}, [self](int) {
    if (!self) return;
    self->alert_ = nullptr;
    self->showNextError();
  });
  alert_ = alert;
  alert->show();
}

QVariantList KLJoinViewController::invalidControlList() const {
  QVariantList list;
  for (int control : invalid_) list.push_back(control);
  return list;
}

QString KLJoinViewController::invalidMarkImage(qreal controlWidth) const {
  return controlWidth > kWideControl ? QStringLiteral("images/InvalidField.svg")
                                     : QStringLiteral("images/InvalidButton.svg");
}

void KLJoinViewController::markInvalid(int control) {
  if (invalid_.contains(control)) return;
  invalid_.push_back(control);
  emit invalidControlsChanged();
}

void KLJoinViewController::unmarkInvalid(int control) {
  if (invalid_.removeAll(control) > 0) emit invalidControlsChanged();
}

void KLJoinViewController::fieldDidBeginEditing(int field, qreal fieldTop) {
  if (field < 0 || field >= kFieldCount) return;
  focusedField_ = field;
  emit focusChanged();
  qreal offset = std::max<qreal>(0, fieldTop - kScrollAboveField);
  if (offset != scrollOffset_) {
    scrollOffset_ = offset;
    emit scrollOffsetChanged();
  }
  editing_.began();
}

void KLJoinViewController::fieldDidEndEditing(int field) {
  unmarkInvalid(field);
  editing_.ended();
}

void KLJoinViewController::next() {
  if (nextEnabled()) emit focusRequested(focusedField_ + 1);
}

void KLJoinViewController::previous() {
  if (previousEnabled()) emit focusRequested(focusedField_ - 1);
}

void KLJoinViewController::setKeyboardToolbarShown(qreal shown) {
  if (shown == keyboardToolbarShown_) return;
  keyboardToolbarShown_ = shown;
  emit keyboardToolbarShownChanged();
}

void KLJoinViewController::moveKeyboardToolbar(bool shown) {
  ui::Animation::stop(QStringLiteral("showKeyboardToolbar"));
  ui::Animation::stop(QStringLiteral("hideKeyboardToolbar"));
  ui::Animation::run(shown ? QStringLiteral("showKeyboardToolbar") : QStringLiteral("hideKeyboardToolbar"),
                     std::chrono::milliseconds(kToolbarMilliseconds),
                     {{this, "keyboardToolbarShown", shown ? 1.0 : 0.0}});
}

void KLJoinViewController::continueTapped() {
  emit closeKeyboard();
  if (creating_.lock() || alert_) return;
  if (validateFields()) submit();
}

void KLJoinViewController::submit() {
  if (!session_) return;
  auto* progress = new KLProgressViewController();
  progress->setAllowRotate(false);
  progress->setMessage(localizedText("Creating"));
  progress->showModalInView(view());
  progress_ = progress;
  auto text = [this](int field) { return fields_[field].toStdString(); };
  auto call = std::make_shared<KLMivlakCreateAccountTransaction>(
      text(FirstName), text(LastName), text(Email), text(Password), text(PersonalURL), receiveEmails_,
      session_, xmlParser_ ? xmlParser_ : session_->xmlParser());
  QPointer<KLJoinViewController> self(this);
  call->setTarget(this, "onCreateAccount", [self](KLMivlakTransaction& transaction) {
    if (self) self->onCreateAccount(transaction);
  });
  creating_ = call;
  call->execute();
}

void KLJoinViewController::onCreateAccount(KLMivlakTransaction& transaction) {
  creating_.reset();
  if (progress_) progress_->hideModalView();
  progress_ = nullptr;
  std::optional<std::string> apiError = transaction.apiError();
  if (apiError == "799") {
    markInvalid(PersonalURL);
    errors_ = QStringList{QStringLiteral("PersonalURLErrorDescription")};
    showNextError();
    return;
  }
  if (apiError) {
    showAlert(QString::fromStdString(base::formatLocalized("APIError", *apiError)),
              QString::fromStdString(transaction.apiErrorDescription().value_or("")));
    return;
  }
  if (const std::optional<KLMivlakError>& error = transaction.error()) {
    showAlert(QString::fromStdString(base::formatLocalized("NetworkError", std::to_string(error->code))),
              localizedText("NetworkFailedMessage"));
    return;
  }
  session_->rememberUsername(fields_[Email].toStdString(), fields_[Password].toStdString());
  auto* verify = new KLVerifyEmailViewController();
  verify->setEmail(fields_[Email]);
  verify->showModalInView(view());
  finish(true);
}

void KLJoinViewController::finish(bool created) {
  if (auto* stack = qobject_cast<KLNavigationController*>(navigationController())) stack->hideModalView();
  KLJoinViewControllerDelegate* delegate = delegate_;
  delegate_ = nullptr;
  if (delegate) delegate->joinViewControllerDidFinishWithStatus(*this, created);
}

void KLJoinViewController::leftButtonTapped() {
  emit closeKeyboard();
  finish(false);
}

void KLJoinViewController::chooseCountry() {
  if (navigationController()) navigationController()->pushViewController(new KLCountryViewController(), true);
}

void KLJoinViewController::showTermsOfUse() {
  KLWebViewController::pushPage(*this, KLWebViewController::Page::TermsOfUse, settings());
}

void KLJoinViewController::showPrivacyPolicy() {
  KLWebViewController::pushPage(*this, KLWebViewController::Page::PrivacyPolicy, settings());
}
