#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <vector>

#include "Classes/screens/browse/KLScreenTypes.h"
#include "Platform/base/Resources.h"
#include "Platform/ui/ViewController.h"
#include "tests/ui/QtTestSupport.h"

namespace {

// Every description of Resources/ui is compiled into the program (qmlcachegen) and loaded from there.
TEST(CompiledDescriptions, EveryDescriptionIsCompiledInAndLoadedFromTheProgram) {
  klt::qtApp();
  klRegisterScreenTypes();
  const QStringList names =
      QDir(QString::fromStdString(klt::sourceDir() + "/../Resources/ui")).entryList({"*.qml"}, QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names)
    EXPECT_TRUE(QFile::exists(":/qt/qml/KLMobile/" + name)) << name.toStdString() << " is not compiled in";
  const qsizetype errorsBefore = ui::interfaceErrors().size();
  ui::ViewController plain(QStringLiteral("PlainScreen"));
  ASSERT_NE(qmlContext(plain.view()), nullptr);
  EXPECT_EQ(qmlContext(plain.view())->baseUrl(), QUrl("qrc:/qt/qml/KLMobile/PlainScreen.qml"));
  EXPECT_EQ(ui::interfaceErrors().size(), errorsBefore);
}

// What a compiled description names beside itself ("images/AppIcon.svg") is read from the Resources
// folder, as it was when the descriptions were files there; the module's own files stay in the program.
TEST(CompiledDescriptions, PicturesBesideADescriptionComeFromTheResourcesFolder) {
  klt::qtApp();
  const QString folder = QString::fromStdString(base::resources::directory() + "/ui");
  struct Case {
    QUrl url;
    QQmlAbstractUrlInterceptor::DataType type;
    QUrl expected;
  };
  const std::vector<Case> cases = {
      {QUrl("qrc:/qt/qml/KLMobile/images/AppIcon.svg"), QQmlAbstractUrlInterceptor::UrlString,
       QUrl::fromLocalFile(folder + "/images/AppIcon.svg")},
      {QUrl("qrc:/qt/qml/KLMobile/LoginViewController.qml"), QQmlAbstractUrlInterceptor::QmlFile,
       QUrl("qrc:/qt/qml/KLMobile/LoginViewController.qml")},
      {QUrl("qrc:/qt/qml/KLMobile/qmldir"), QQmlAbstractUrlInterceptor::QmldirFile,
       QUrl("qrc:/qt/qml/KLMobile/qmldir")},
      {QUrl("image://ui/images/TabSettings.png"), QQmlAbstractUrlInterceptor::UrlString,
       QUrl("image://ui/images/TabSettings.png")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::engine().interceptUrl(c.url, c.type), c.expected) << c.url.toString().toStdString();
  EXPECT_TRUE(QFile::exists(folder + "/images/AppIcon.svg"));
}

}  // namespace
