#include "Platform/base/SecretServiceKeyStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

namespace base {

namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
constexpr guint kConnectTimeoutMs = 1000;  // connecting to the bus and authenticating
constexpr gint kProbeTimeoutMs = 1000;     // asking the bus whether the Secret Service runs
constexpr gint kCallTimeoutMs = 5000;      // every call to the Secret Service

const SecretSchema kSchema = {
    "org.klmobile.KLMobile.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

// Attribute tables borrow the strings of the item or query they were built from.
class Attributes {
 public:
  Attributes(KeyClass itemClass, const std::string& account, const std::string& service)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("class"), const_cast<char*>(keyClassName(itemClass)));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

class ItemList {
 public:
  explicit ItemList(GList* items) : items_(items) {}
  ~ItemList() { g_list_free_full(items_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  GList* get() const { return items_; }

 private:
  GList* items_;
};

class SecretBytes {
 public:
  explicit SecretBytes(const Data& data)
      : value_(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                "application/octet-stream")) {}
  ~SecretBytes() { secret_value_unref(value_); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretValue* get() const { return value_; }

 private:
  SecretValue* value_;
};

bool labelMatches(SecretItem* item, const KeyStoreQuery& query) {
  if (!query.label) return true;
  gchar* label = secret_item_get_label(item);
  bool same = label && *query.label == label;
  g_free(label);
  return same;
}

// The session bus's address when one is already running: $DBUS_SESSION_BUS_ADDRESS, else the
// conventional socket $XDG_RUNTIME_DIR/bus. Never the autolaunch of a new bus.
std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || !*runtimeDir) return std::nullopt;
  std::string socketPath = std::string(runtimeDir) + "/bus";
  struct stat st {};
  if (::stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

struct ProbeState {
  GDBusConnection* connection = nullptr;
  GError* error = nullptr;
  bool done = false;
};

void onProbeConnected(GObject*, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<ProbeState*>(data);
  state->connection = g_dbus_connection_new_for_address_finish(result, &state->error);
  state->done = true;
}

gboolean onProbeTimeout(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Whether a Secret Service already owns its name on the bus at address, asked over a private
// connection with bounded waits so that a dead or silent bus costs at most a few seconds. The
// service is not activated: activation may start a keyring daemon that wants to prompt.
ErrorOr<void> secretServiceRunning(const std::string& address) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timeout = g_timeout_source_new(kConnectTimeoutMs);
  g_source_set_callback(timeout, onProbeTimeout, cancellable, nullptr);
  g_source_attach(timeout, context);

  ProbeState state;
  g_dbus_connection_new_for_address(address.c_str(),
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable, onProbeConnected, &state);
  while (!state.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);

  std::optional<std::string> whyNot;
  if (!state.connection) {
    if (g_cancellable_is_cancelled(cancellable))
      whyNot = "the session bus did not answer in time";
    else
      whyNot = std::string("cannot connect to the session bus: ") +
               (state.error && state.error->message ? state.error->message : "unknown error");
  } else {
    ErrorHolder error;
    GVariant* reply = g_dbus_connection_call_sync(
        state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, &error.error);
    if (reply) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (!owned) whyNot = "no Secret Service is running on the session bus";
    } else {
      whyNot = "the session bus does not answer: " + error.message();
    }
    g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
    g_object_unref(state.connection);
  }
  g_clear_error(&state.error);
  g_object_unref(cancellable);
  // Let the connection's pending close and finalisation run on this context before it goes away.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (whyNot) return Error(SecretServiceUnavailable::NotRunning, std::move(*whyNot));
  return {};
}

// Asks the service for the collection's "Locked" property, not trusting the proxy's cache (it is
// refreshed only by signals, which nothing here dispatches).
std::optional<bool> collectionLocked(SecretCollection* collection) {
  GDBusProxy* proxy = G_DBUS_PROXY(collection);
  ErrorHolder error;
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error.error);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> locked;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

}  // namespace

struct SecretServiceKeyStore::Connection {
  SecretService* service = nullptr;
  SecretCollection* collection = nullptr;  // the default collection, where new items go

  ~Connection() {
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
  }

  // The stored items of class, account and service (locked ones too); nullopt on failure.
  std::optional<GList*> search(KeyClass itemClass, const std::string& account, const std::string& service,
                               bool loadSecrets) {
    Attributes attributes(itemClass, account, service);
    ErrorHolder error;
    int flags = SECRET_SEARCH_ALL;
    if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GList* items = secret_service_search_sync(this->service, &kSchema, attributes.get(),
                                              SecretSearchFlags(flags), nullptr, &error.error);
    if (error.error) {
      g_list_free_full(items, g_object_unref);
      return std::nullopt;
    }
    for (GList* node = items; node; node = node->next)
      g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(node->data), kCallTimeoutMs);
    return items;
  }
};

ErrorOr<std::unique_ptr<SecretServiceKeyStore>> SecretServiceKeyStore::connect() {
  std::optional<std::string> address = sessionBusAddress();
  if (!address) return Error(SecretServiceUnavailable::NotRunning, "no session bus is running");
  KL_TRY_VOID(secretServiceRunning(*address));
  auto unusable = [](std::string whyNot) {
    return Error(SecretServiceUnavailable::Unusable, std::move(whyNot));
  };

  auto connection = std::make_unique<Connection>();
  ErrorHolder error;
  connection->service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.error);
  if (!connection->service) return unusable("cannot reach the Secret Service: " + error.message());
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(connection->service), kCallTimeoutMs);
  if (!secret_service_ensure_session_sync(connection->service, nullptr, &error.error))
    return unusable("cannot open a Secret Service session: " + error.message());
  connection->collection = secret_collection_for_alias_sync(connection->service, SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, nullptr, &error.error);
  if (!connection->collection)
    return unusable(error.error ? "cannot open the default keyring: " + error.message()
                                : std::string("the Secret Service has no default keyring"));
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(connection->collection), kCallTimeoutMs);
  std::optional<bool> locked = collectionLocked(connection->collection);
  if (!locked || *locked)
    return unusable(locked ? "the default keyring is locked" : "cannot read the default keyring's state");
  return std::unique_ptr<SecretServiceKeyStore>(new SecretServiceKeyStore(std::move(connection)));
}

SecretServiceKeyStore::SecretServiceKeyStore(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

KeyStoreStatus SecretServiceKeyStore::add(const KeyStoreItem& item) {
  std::lock_guard lock(mutex_);
  std::optional<GList*> existing = connection_->search(item.itemClass, item.account, item.service, false);
  if (!existing) return keystore::kNotAvailable;
  ItemList existingItems(*existing);
  if (existingItems.get()) return keystore::kDuplicateItem;

  // Creating an item in a locked collection would make the service prompt for its password.
  std::optional<bool> locked = collectionLocked(connection_->collection);
  if (!locked || *locked) return keystore::kNotAvailable;

  Attributes attributes(item.itemClass, item.account, item.service);
  SecretBytes value(item.data);
  ErrorHolder error;
  SecretItem* created =
      secret_item_create_sync(connection_->collection, &kSchema, attributes.get(), item.label.c_str(),
                              value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error.error);
  if (!created) return keystore::kNotAvailable;
  g_object_unref(created);
  return keystore::kSuccess;
}

KeyStoreStatus SecretServiceKeyStore::find(const KeyStoreQuery& query, Data* data) {
  std::lock_guard lock(mutex_);
  std::optional<GList*> found = connection_->search(query.itemClass, query.account, query.service, true);
  if (!found) return keystore::kNotAvailable;
  ItemList items(*found);
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (!labelMatches(item, query)) continue;
    SecretValue* secret = secret_item_get_secret(item);
    if (!secret) return keystore::kNotAvailable;  // locked: reading it would need a prompt
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    if (data)
      data->assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
    secret_value_unref(secret);
    return keystore::kSuccess;
  }
  return keystore::kItemNotFound;
}

KeyStoreStatus SecretServiceKeyStore::update(const KeyStoreQuery& query, const Data& data) {
  std::lock_guard lock(mutex_);
  std::optional<GList*> found = connection_->search(query.itemClass, query.account, query.service, false);
  if (!found) return keystore::kNotAvailable;
  ItemList items(*found);
  SecretBytes value(data);
  bool matched = false;
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (!labelMatches(item, query)) continue;
    matched = true;
    if (secret_item_get_locked(item)) return keystore::kNotAvailable;
    ErrorHolder error;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error.error))
      return keystore::kNotAvailable;
  }
  return matched ? keystore::kSuccess : keystore::kItemNotFound;
}

KeyStoreStatus SecretServiceKeyStore::remove(const KeyStoreQuery& query) {
  std::lock_guard lock(mutex_);
  std::optional<GList*> found = connection_->search(query.itemClass, query.account, query.service, false);
  if (!found) return keystore::kNotAvailable;
  ItemList items(*found);
  bool matched = false;
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (!labelMatches(item, query)) continue;
    matched = true;
    if (secret_item_get_locked(item)) return keystore::kNotAvailable;
    ErrorHolder error;
    if (!secret_item_delete_sync(item, nullptr, &error.error)) return keystore::kNotAvailable;
  }
  return matched ? keystore::kSuccess : keystore::kItemNotFound;
}

}  // namespace base
