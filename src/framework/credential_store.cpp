/*
 * Keeps secrets in the desktop's Secret Service and copes with one that is locked or away.
 * SecretFields decides for each secret whether it goes to the store, waits in the store's
 * deferred_ table or goes back to the caller's file, and its read() consults the same places.
 * Waiting changes are replayed by retry_deferred(), which a background thread calls until the
 * table is empty. Waiting removals are also written to a file once keep_removals_in() has named
 * one, so they outlast the process; values wait in memory only. deferred_mutex_ guards the table
 * and remembered_mutex_ the last known values.
 */
#include "framework/credential_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "framework/files.h"
#include "framework/json.h"

namespace quirel {

namespace {

// Items are looked up by these attributes and, with SECRET_SCHEMA_NONE, by the schema name as
// well, so renaming any of them makes secrets already stored unfindable. The null name ends the
// list.
const SecretSchema kSchema = {
    "com.quirel.markdown",
    SECRET_SCHEMA_NONE,
    {
        {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GHashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, GHashTableUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

struct GListUnrefAll {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, GListUnrefAll>;

Error unavailable(std::string_view why) { return fail("The credential store is unavailable: " + std::string(why)); }

// Takes the GError a call left; libsecret's texts never hold a secret.
Error unavailable(GError* raw) {
  std::unique_ptr<GError, GErrorFree> error(raw);
  return unavailable(error->message);
}

// A failed call drops libsecret's shared connection, so that the next call
// reaches a Secret Service that has come back (a restarted daemon does not
// know the old session).
Error call_failed(GError* raw) {
  secret_service_disconnect();
  return unavailable(raw);
}

// A lookup must match all three parts, under the names kSchema declares. The null ends the
// argument list.
Attributes attributes_of(const SecretKey& key) {
  return Attributes(secret_attributes_build(&kSchema, "kind", key.kind.c_str(), "id", key.id.c_str(), "name",
                                            key.name.c_str(), nullptr));
}

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const SecretKey& key) override {
    auto service = connect();
    if (!service) return std::move(service).take_error();
    GError* error = nullptr;
    // No unlock flag: a locked item is reported, never prompted for.
    ItemList items(secret_service_search_sync(service->get(), &kSchema, attributes_of(key).get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
    if (error) return call_failed(error);
    if (!items) return std::optional<std::string>();
    // Without SECRET_SEARCH_ALL the search gives at most one match, so the head of the list is
    // enough.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) return unavailable("the keyring is locked");
    SecretValue* secret = secret_item_get_secret(item);
    if (!secret) return unavailable("the secret could not be read");
    gsize length = 0;
    // The bytes belong to the SecretValue, so they are copied before its reference is dropped, and
    // by length because a secret may hold NUL bytes.
    const gchar* bytes = secret_value_get(secret, &length);
    std::string value(bytes, length);
    secret_value_unref(secret);
    return std::optional<std::string>(std::move(value));
  }

  Status set(const SecretKey& key, std::string_view value) override {
    auto service = unlocked_service();
    if (!service) return std::move(service).take_error();
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    std::string label = "Quirel " + key.kind + " " + key.id + " " + key.name;
    GError* error = nullptr;
    // An item with the same attributes is replaced, so a key keeps a single value.
    secret_service_store_sync(service->get(), &kSchema, attributes_of(key).get(), SECRET_COLLECTION_DEFAULT,
                              label.c_str(), secret, nullptr, &error);
    secret_value_unref(secret);
    if (error) return call_failed(error);
    return ok();
  }

  Status remove(const SecretKey& key) override {
    auto service = unlocked_service();
    if (!service) return std::move(service).take_error();
    GError* error = nullptr;
    // False without an error means nothing matched, which is success.
    secret_service_clear_sync(service->get(), &kSchema, attributes_of(key).get(), nullptr, &error);
    if (error) return call_failed(error);
    return ok();
  }

  // True also for a service that answered earlier and is away now, so that SecretFields lets
  // changes wait instead of putting secrets into files. answered_ is never reset.
  bool exists() override { return connect().ok() || answered_; }

 private:
  // libsecret keeps one service connection per process; each call takes a
  // reference to it.
  Result<GRef<SecretService>> connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return call_failed(error);
    answered_ = true;
    return GRef<SecretService>(service);
  }

  // Writes go to the default keyring; one that is missing or locked would
  // need a password prompt, which a background call must never raise.
  Result<GRef<SecretService>> unlocked_service() {
    auto service = connect();
    if (!service) return service;
    GError* error = nullptr;
    GRef<SecretCollection> collection(
        secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         &error));
    if (error) return call_failed(error);
    if (!collection) return unavailable("there is no default keyring");
    if (secret_collection_get_locked(collection.get())) return unavailable("the keyring is locked");
    return service;
  }

  std::atomic<bool> answered_{false};
};

Json key_json(const SecretKey& key) { return Json{{"kind", key.kind}, {"id", key.id}, {"name", key.name}}; }

// How often what waits for the store is tried again.
constexpr auto kRetryInterval = std::chrono::seconds(2);

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

Status MemoryCredentialStore::usable() {
  if (!reachable) return unavailable("no Secret Service");
  // Set before the lock is tested: a locked store has answered and counts as existing. The caller
  // holds mutex_.
  answered_ = true;
  if (locked) return unavailable("the keyring is locked");
  return ok();
}

bool MemoryCredentialStore::exists() {
  std::lock_guard lock(mutex_);
  return usable().ok() || answered_;
}

Result<std::optional<std::string>> MemoryCredentialStore::get(const SecretKey& key) {
  std::lock_guard lock(mutex_);
  if (auto status = usable(); !status) return std::move(status).take_error();
  auto found = values_.find(key);
  if (found == values_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status MemoryCredentialStore::set(const SecretKey& key, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (auto status = usable(); !status) return status;
  // Fails writes alone, while exists() stays true, so split() queues the value instead of
  // returning it.
  if (refuse_set) return unavailable("the write was refused");
  values_[key] = std::string(value);
  return ok();
}

Status MemoryCredentialStore::remove(const SecretKey& key) {
  std::lock_guard lock(mutex_);
  if (auto status = usable(); !status) return status;
  values_.erase(key);
  return ok();
}

void CredentialStore::remember(const SecretKey& key, std::string_view value) {
  std::lock_guard lock(remembered_mutex_);
  remembered_[key] = std::string(value);
}

void CredentialStore::forget_remembered(const SecretKey& key) {
  std::lock_guard lock(remembered_mutex_);
  remembered_.erase(key);
}

std::optional<std::string> CredentialStore::remembered(const SecretKey& key) const {
  std::lock_guard lock(remembered_mutex_);
  auto found = remembered_.find(key);
  if (found == remembered_.end()) return std::nullopt;
  return found->second;
}

void CredentialStore::keep_removals_in(std::filesystem::path file) {
  std::lock_guard lock(deferred_mutex_);
  removals_file_ = std::move(file);
  auto text = read_whole_file(removals_file_);
  auto list = text ? parse_json(*text) : Result<Json>(fail(""));
  if (!list || !list->is_array()) return;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    auto text_of = [&](const char* field) { return entry.value(field, Json("")).is_string() ? entry.value(field, "") : ""; };
    // emplace leaves a change already waiting for the same key as it is. A field that is missing
    // or not a string becomes empty.
    deferred_.emplace(SecretKey{text_of("kind"), text_of("id"), text_of("name")}, std::nullopt);
  }
  if (!deferred_.empty()) retry_soon();
}

// The caller holds deferred_mutex_. Rewrites the whole list from the keys alone, so no secret
// value reaches this file; when no removal is left, the file is deleted.
void CredentialStore::save_removals_locked() {
  if (removals_file_.empty()) return;
  Json list = Json::array();
  for (const auto& [key, value] : deferred_) {
    if (!value) list.push_back(key_json(key));
  }
  std::error_code ignored;
  if (list.empty()) {
    std::filesystem::remove(removals_file_, ignored);
    return;
  }
  (void)write_file_atomic(removals_file_, dump_pretty(list));
}

void CredentialStore::defer_set(const SecretKey& key, std::string_view value) {
  std::lock_guard lock(deferred_mutex_);
  // The file lists removals only, so it needs rewriting only when this value replaces one.
  bool was_removal = deferred_.count(key) && !deferred_[key];
  deferred_[key] = std::string(value);
  if (was_removal) save_removals_locked();
  retry_soon();
}

void CredentialStore::defer_remove(const SecretKey& key) {
  std::lock_guard lock(deferred_mutex_);
  deferred_[key] = std::nullopt;
  save_removals_locked();
  retry_soon();
}

// The outer optional tells whether a change waits, the inner one which kind: an empty outer for
// none, an empty inner for a removal, a string for a value to store.
std::optional<std::optional<std::string>> CredentialStore::deferred(const SecretKey& key) const {
  std::lock_guard lock(deferred_mutex_);
  auto found = deferred_.find(key);
  if (found == deferred_.end()) return std::nullopt;
  return found->second;
}

bool CredentialStore::has_deferred_values() const {
  std::lock_guard lock(deferred_mutex_);
  return std::any_of(deferred_.begin(), deferred_.end(), [](const auto& entry) { return entry.second.has_value(); });
}

// Runs set() and remove() with deferred_mutex_ held, so an implementation of them must not call
// the deferral methods, and other users of the table wait meanwhile.
void CredentialStore::retry_deferred() {
  std::lock_guard lock(deferred_mutex_);
  bool removals_changed = false;
  for (auto entry = deferred_.begin(); entry != deferred_.end();) {
    auto done = entry->second ? set(entry->first, *entry->second) : remove(entry->first);
    if (!done) return;  // still locked or away: the rest waits too
    removals_changed = removals_changed || !entry->second;
    entry = deferred_.erase(entry);
  }
  if (removals_changed) save_removals_locked();
}

// Called with deferred_mutex_ held.
void CredentialStore::retry_soon() {
  if (retrying_) return;
  std::weak_ptr<CredentialStore> weak = weak_from_this();
  // A store that no shared_ptr owns gets no thread, as the thread could not tell when the store is
  // gone.
  if (weak.expired()) return;
  retrying_ = true;
  // Only a weak reference is held during the sleep, so the thread does not keep the store alive
  // and ends at the first wake-up after the last owner lets go.
  std::thread([weak] {
    for (;;) {
      std::this_thread::sleep_for(kRetryInterval);
      auto store = weak.lock();
      if (!store) return;
      store->retry_deferred();
      // The test for an empty table and the clearing of the flag share one lock: a change queued
      // before it keeps this thread going, one queued after it finds retrying_ false and starts
      // another. Declared after store, the lock is released before a reference that may be the
      // last.
      std::lock_guard lock(store->deferred_mutex_);
      if (store->deferred_.empty()) {
        store->retrying_ = false;
        return;
      }
    }
  }).detach();
}

std::map<SecretKey, std::string> MemoryCredentialStore::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

SecretFields::SecretFields(std::shared_ptr<CredentialStore> store, Notice on_unavailable)
    : store_(std::move(store)), on_unavailable_(std::move(on_unavailable)) {}

SecretRead SecretFields::read(const SecretKey& key, std::string_view file_value) {
  if (!file_value.empty()) return {std::string(file_value), true};
  // A waiting change is newer than what the store holds: after a deferred removal the old token
  // may still be in there, yet the answer is empty.
  if (auto waiting = store_->deferred(key)) return {waiting->value_or(""), true};
  auto stored = store_->get(key);
  if (!stored) {
    unavailable(key, stored.error());
    // The second member is false here alone: the value is the last one known, or empty.
    return {store_->remembered(key).value_or(""), false};
  }
  if (!stored->has_value()) {
    // Dropped so that a later outage does not bring back a secret that the store no longer has.
    store_->forget_remembered(key);
    return {"", true};
  }
  store_->remember(key, **stored);
  return {std::move(**stored), true};
}

std::string SecretFields::join(const SecretKey& key, std::string_view file_value) {
  return read(key, file_value).value;
}

// Answers the text to write into the file in place of the secret: empty when the store took the
// value or the value waits for it, the value itself when no store has answered in this process. An
// empty value is a removal.
std::string SecretFields::split(const SecretKey& key, std::string_view value) {
  if (value.empty()) {
    forget(key);
    return {};
  }
  store_->remember(key, value);
  auto stored = store_->set(key, value);
  if (stored) {
    store_->retry_deferred();
    return {};
  }
  unavailable(key, stored.error());
  if (!store_->exists()) return std::string(value);
  store_->defer_set(key, value);
  return {};
}

// False only when the removal has to wait; read() with an empty file value answers empty from then
// on.
bool SecretFields::forget(const SecretKey& key) {
  store_->forget_remembered(key);
  auto removed = store_->remove(key);
  if (removed) {
    store_->retry_deferred();
    return true;
  }
  unavailable(key, removed.error());
  if (!store_->exists()) return true;
  store_->defer_remove(key);
  return false;
}

void SecretFields::unavailable(const SecretKey& key, const std::string& why) {
  if (!store_->first_unavailability() || !on_unavailable_) return;
  // The ending follows what split() does with a refused value: queue it, or hand it back for the
  // file.
  on_unavailable_(why + " (first for " + key.kind + " " + key.id + " " + key.name + "); " +
                  (store_->exists() ? "changes wait for the store" : "secrets stay in their owner-only files"));
}

// Answers the result of the write alone. For a path that does not exist yet the first chmod simply
// fails.
Status write_secret_file(const std::filesystem::path& path, std::string_view contents) {
  // Tightened before the write, so that the new contents never sit behind a
  // looser mode (the atomic write keeps the mode it finds), and after it for
  // a file that could not be changed before. Neither failure stops the save.
  ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  auto written =
      write_file_atomic(path, contents, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (written) ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  return written;
}

}  // namespace quirel
