#include "Platform/ui/ViewController.h"

#include <QDir>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <cstdio>

#include "Platform/base/Resources.h"
#include "Platform/ui/InterfaceImages.h"
#include "Platform/ui/PropertyChange.h"

namespace ui {

namespace {
QStringList& errors() {
  static QStringList list;
  return list;
}
}  // namespace

namespace {
// Where the application's QML module keeps its compiled descriptions.
const QString kCompiledInterfaces = QStringLiteral(":/qt/qml/KLMobile/");

// The descriptions compiled into the program live in its resources; what they name beside
// themselves ("images/About.svg") is read from the Resources folder, as for a description on disk.
class ResourceFolderUrls : public QQmlAbstractUrlInterceptor {
 public:
  explicit ResourceFolderUrls(QString folder) : folder_(std::move(folder)) {}
  QUrl intercept(const QUrl& url, DataType type) override {
    if (type != UrlString || url.scheme() != QLatin1String("qrc")) return url;
    const QString path = url.path();
    const QString compiled = kCompiledInterfaces.mid(1);
    if (!path.startsWith(compiled) || path.endsWith(QLatin1String(".qml"))) return url;
    return QUrl::fromLocalFile(folder_ + QLatin1Char('/') + path.mid(compiled.size()));
  }

 private:
  QString folder_;
};
}  // namespace

QQmlEngine& engine() {
  static QQmlEngine* instance = [] {
    auto* e = new QQmlEngine();
    const QString folder = QString::fromStdString(base::resources::directory() + "/ui");
    // The QML modules of the program (KLMobile, KLMobile.Platform, ...) are in its resources.
    e->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!base::resources::directory().empty()) e->addImportPath(folder);
    e->addUrlInterceptor(new ResourceFolderUrls(folder));
    e->addImageProvider(QLatin1String(InterfaceImages::kProviderName), new InterfaceImages(folder));
    return e;
  }();
  return *instance;
}

QStringList interfaceErrors() { return errors(); }

QQuickItem* loadInterface(const QString& name, const QVariantMap& properties) {
  auto fail = [&](const QString& why) {
    QString line = QStringLiteral("interface %1: %2").arg(name, why);
    errors().push_back(line);
    std::fprintf(stderr, "klmobile: %s\n", line.toLocal8Bit().constData());
    return new QQuickItem();
  };
  // The description compiled ahead of time into the program when it has one, else the file in the
  // Resources folder.
  QUrl url;
  const QString compiled = kCompiledInterfaces + name + QStringLiteral(".qml");
  if (QFile::exists(compiled)) {
    url = QUrl(QStringLiteral("qrc") + compiled);
  } else {
    std::optional<std::string> path = base::resources::pathFor("ui/" + name.toStdString(), "qml");
    if (!path) return fail(QStringLiteral("Resources/ui/%1.qml not found").arg(name));
    url = QUrl::fromLocalFile(QString::fromStdString(*path));
  }
  QQmlComponent component(&engine(), url);
  if (component.isError()) return fail(component.errorString().trimmed());
  QObject* object = component.createWithInitialProperties(properties);
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    delete object;
    return fail(component.isError() ? component.errorString().trimmed() : QStringLiteral("not an Item"));
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  return item;
}

void fillParent(QQuickItem* item, QQuickItem* parent) {
  item->setParentItem(parent);
  if (!parent) return;
  item->setPosition({0, 0});
  item->setSize(parent->size());
  QObject::connect(parent, &QQuickItem::widthChanged, item,
                   [item, parent] { item->setWidth(parent->width()); });
  QObject::connect(parent, &QQuickItem::heightChanged, item,
                   [item, parent] { item->setHeight(parent->height()); });
}

ViewController::ViewController(QString interfaceName, QObject* parent)
    : QObject(parent), interfaceName_(std::move(interfaceName)) {}

ViewController::~ViewController() { unloadView(); }

void ViewController::unloadView() {
  if (!view_) return;
  view_->setParentItem(nullptr);
  delete view_.data();
  view_ = nullptr;
}

QQuickItem* ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) view_ = new QQuickItem();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  if (interfaceName_.isEmpty()) {
    view_ = new QQuickItem();
    return;
  }
  QVariantMap properties = interfaceProperties();
  properties.insert(QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject*>(this)));
  view_ = loadInterface(interfaceName_, properties);
}

void ViewController::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  emit titleChanged();
}

void ViewController::setTitleImage(const QString& image) {
  if (ui::assignIfChanged(titleImage_, image)) emit navigationItemChanged();
}
void ViewController::setLeftButtonTitle(const QString& title) {
  if (ui::assignIfChanged(leftButtonTitle_, title)) emit navigationItemChanged();
}
void ViewController::setRightButtonTitle(const QString& title) {
  if (ui::assignIfChanged(rightButtonTitle_, title)) emit navigationItemChanged();
}
void ViewController::setRightButtonEnabled(bool enabled) {
  if (ui::assignIfChanged(rightButtonEnabled_, enabled)) emit navigationItemChanged();
}
void ViewController::setHidesBackButton(bool hides) {
  if (ui::assignIfChanged(hidesBackButton_, hides)) emit navigationItemChanged();
}

void ViewController::placeView(QQuickItem* parent, bool fill) {
  QQuickItem* v = view();
  disconnect(fillWidth_);
  disconnect(fillHeight_);
  v->setParentItem(parent);
  if (!parent || !fill) return;
  v->setPosition({0, 0});
  v->setSize(parent->size());
  fillWidth_ = connect(parent, &QQuickItem::widthChanged, v, [v, parent] { v->setWidth(parent->width()); });
  fillHeight_ =
      connect(parent, &QQuickItem::heightChanged, v, [v, parent] { v->setHeight(parent->height()); });
}

}  // namespace ui
