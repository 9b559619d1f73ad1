#include "platform/credentials.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <unicode/ustring.h>

#include "platform/glib_owners.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tovrel::platform {
namespace {

using SecretValuePtr = std::unique_ptr<SecretValue, Deleter<secret_value_unref>>;
using HashTablePtr = std::unique_ptr<GHashTable, Deleter<g_hash_table_unref>>;
void free_item_list(GList* items) { g_list_free_full(items, g_object_unref); }
using ItemListPtr = std::unique_ptr<GList, Deleter<free_item_list>>;

const SecretSchema kSchema = {
    "com.tovrel.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    // The reserved fields of SecretSchema stay zero.
};

// The number of UTF-16 code units of `utf8`, or none when it is not valid UTF-8 (ICU refuses
// malformed sequences, overlong forms and encoded surrogates). Embedded NULs count as text.
std::optional<std::size_t> utf16_units(std::string_view utf8) {
  if (utf8.empty()) return 0;
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;  // beyond ICU's lengths
  int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Preflight only: with no buffer ICU reports the length it would need.
  u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  return static_cast<std::size_t>(units);
}

// Errors that mean there is no Secret Service to talk to at all, as opposed to one that
// answered with a failure: no session bus, or nobody owns (and nobody can start)
// org.freedesktop.secrets.
bool is_unreachable(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        return true;
      default:
        return false;
    }
  }
  // Connecting to the session bus fails in GIO's own domain (no address and no display to
  // start a bus on, or an address whose socket is gone). A call that timed out, was cancelled
  // or got an unmapped remote error did reach a service, which then failed.
  return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED &&
         error->code != G_IO_ERROR_DBUS_ERROR;
}

Error storage_error(const GError* error) {
  const char* prefix =
      is_unreachable(error) ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ";
  return Error::make(std::string(prefix) + error->message);
}

// The label that a keyring manager shows, the credential's target name on Windows.
std::string target_name(std::string_view service, std::string_view user) {
  std::string label(user);
  label += '.';
  label += service;
  return label;
}

class SecretServiceStore final : public CredentialStore {
 public:
  // A search rather than secret_password_lookup: the lookup answers "nothing" for an item
  // in a keyring that stays locked (the unlock prompt failed or was dismissed), which would
  // make a locked keyring look like a missing password.
  Result<std::optional<std::string>> get(std::string_view service, std::string_view user) override {
    const std::string s(service), u(user);
    HashTablePtr attributes(secret_attributes_build(&kSchema, "service", s.c_str(), "user", u.c_str(), nullptr));
    GError* raw = nullptr;
    // SECRET_SEARCH_UNLOCK lets a desktop session ask the user to unlock the keyring.
    ItemListPtr items(secret_service_search_sync(
        /*service=*/nullptr, &kSchema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        /*cancellable=*/nullptr, &raw));
    GErrorPtr error(raw);
    if (error) return std::unexpected(storage_error(error.get()));
    SecretItem* found = nullptr;
    bool locked = false;
    for (GList* l = items.get(); l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (secret_item_get_locked(item)) {
        locked = true;
        continue;
      }
      found = item;
      break;
    }
    if (found == nullptr) {
      if (locked) return fail("Platform secure storage failure: the keyring that holds the secret is locked");
      return std::optional<std::string>();
    }
    SecretValuePtr value(secret_item_get_secret(found));
    if (!value) {
      if (!secret_item_load_secret_sync(found, /*cancellable=*/nullptr, &raw)) {
        GErrorPtr load_error(raw);
        if (load_error) return std::unexpected(storage_error(load_error.get()));
        return fail("Platform secure storage failure: the secret could not be loaded");
      }
      value.reset(secret_item_get_secret(found));
      if (!value) return fail("Platform secure storage failure: the secret could not be loaded");
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    if (!utf16_units(secret)) return fail("Platform secure storage failure: the stored secret is not UTF-8 text");
    return std::optional<std::string>(std::move(secret));
  }

  Result<void> set(std::string_view service, std::string_view user, std::string_view secret) override {
    TOVREL_TRY(check_secret_fits(secret));
    const std::string s(service), u(user);
    // The value is copied into libsecret's non-pageable memory.
    SecretValuePtr value(
        secret_value_new(secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, target_name(service, user).c_str(), value.get(),
        /*cancellable=*/nullptr, &raw, "service", s.c_str(), "user", u.c_str(), nullptr);
    GErrorPtr error(raw);
    if (error) return std::unexpected(storage_error(error.get()));
    if (!stored) return fail("Platform secure storage failure: the secret was not stored");
    return {};
  }

  void remove(std::string_view service, std::string_view user) override {
    const std::string s(service), u(user);
    GError* raw = nullptr;
    secret_password_clear_sync(&kSchema, /*cancellable=*/nullptr, &raw, "service", s.c_str(), "user", u.c_str(),
                               nullptr);
    GErrorPtr error(raw);  // a missing entry is not even an error here; the rest is ignored
  }
};

SecretServiceStore& secret_service_store() {
  static SecretServiceStore store;
  return store;
}

std::atomic<CredentialStore*> g_chosen_store{nullptr};

}  // namespace

CredentialStore& credential_store() {
  CredentialStore* chosen = g_chosen_store.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : secret_service_store();
}

void use_credential_store(CredentialStore* store) { g_chosen_store.store(store, std::memory_order_release); }

Result<void> check_secret_fits(std::string_view secret) {
  auto units = utf16_units(secret);
  if (!units) return fail("Platform secure storage failure: the secret is not UTF-8 text");
  if (*units * 2 > kMaxSecretUtf16Bytes)
    return fail("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  return {};
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view service, std::string_view user) {
  if (fail_reads) return fail("Platform secure storage failure: reads fail in this test store");
  std::lock_guard lock(mu_);
  auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemoryCredentialStore::set(std::string_view service, std::string_view user, std::string_view secret) {
  TOVREL_TRY(check_secret_fits(secret));
  if (fail_writes) return fail("Platform secure storage failure: writes fail in this test store");
  std::lock_guard lock(mu_);
  entries_[{std::string(service), std::string(user)}] = std::string(secret);
  return {};
}

void MemoryCredentialStore::remove(std::string_view service, std::string_view user) {
  if (fail_writes) return;
  std::lock_guard lock(mu_);
  entries_.erase({std::string(service), std::string(user)});
}

std::map<std::pair<std::string, std::string>, std::string> MemoryCredentialStore::entries() {
  std::lock_guard lock(mu_);
  return entries_;
}

}  // namespace tovrel::platform
