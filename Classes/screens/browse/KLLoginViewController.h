#pragma once
#include <memory>
#include <string>
#include "Classes/screens/browse/KLMultiOrientationViewController.h"
class KLMivlakSession; class KLXmlParser; class KLLoginViewController;
class KLLoginViewControllerDelegate { public: virtual ~KLLoginViewControllerDelegate() = default;
  virtual void loginViewControllerDidFinish(KLLoginViewController&, const std::string&, const std::string&, const std::string&, bool) = 0;
  virtual void loginViewControllerCanceled(KLLoginViewController&) = 0; };
class KLLoginViewController : public KLMultiOrientationViewController {
 public: KLLoginViewController() : KLMultiOrientationViewController(QStringLiteral("PlainScreen")) {}
  void setDelegate(KLLoginViewControllerDelegate* d) { d_ = d; }
  void setSession(std::shared_ptr<KLMivlakSession>) {}
  void setXmlParser(std::shared_ptr<KLXmlParser>) {}
  void showErrorString(const QString& s) { error = s; }
  void setTOSVisible(bool v) { tos = v; }
  QString error; bool tos = false; KLLoginViewControllerDelegate* d_ = nullptr; };
