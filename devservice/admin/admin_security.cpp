/*
 * Keeps each administrator's second factor in two SQLite tables, and the unlock sessions in an
 * in-memory map keyed by the SHA-256 of the token. install writes the password hash, the
 * hex-encoded authenticator key and the last accepted step, and replaces all recovery codes.
 * checkPasswordAndCode and spendRecoveryCode then check against those rows, and openSession issues
 * a token that session() later resolves. Every public member function takes mutex_, and the Locked
 * helpers expect the caller to hold it.
 */
#include "admin/admin_security.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <ctime>

#include "account/email_challenges.h"
#include "admin/totp.h"
#include "auth_service.h"

namespace devservice {
namespace {
constexpr int kRecoveryCodes = 10;

// sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte, which pop_back then
// removes.
std::string toHex(const unsigned char* data, size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

// Decodes two hex characters per byte; decoding stops at the first non-hex character, and the
// result is cut to the bytes actually produced.
std::string fromHex(const std::string& hex) {
  std::string raw(hex.size() / 2, '\0');
  size_t length = 0;
  sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), hex.data(), hex.size(), nullptr, &length,
                 nullptr);
  raw.resize(length);
  return raw;
}

// Recovery codes are compared in a canonical form: lower case, without spaces or dashes.
std::string canonicalRecoveryCode(const std::string& code) {
  std::string out;
  for (char c : code)
    if (c != '-' && c != ' ') out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// Formats the first twelve characters of randomHex(6) as three dash-separated groups of four, for
// example 1a2b-3c4d-5e6f.
std::string newRecoveryCode() {
  const std::string hex = randomHex(6);
  return hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4);
}
}  // namespace

std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return toHex(digest, sizeof digest);
}

std::string isoTimeUtc(int64_t epochMs) {
  const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
  std::tm tm{};
  // gmtime_r fills a tm owned by the caller, so concurrent calls do not share a static buffer.
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

AdminSecurity::AdminSecurity(const std::filesystem::path& databaseFile, std::function<int64_t()> nowMs)
    : db_(databaseFile), nowMs_(std::move(nowMs)) {
  db_.exec(R"(CREATE TABLE IF NOT EXISTS admin_credentials (
      user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
      password_hash TEXT NOT NULL,
      totp_key TEXT NOT NULL,
      last_step INTEGER NOT NULL,
      updated_at INTEGER NOT NULL))");
  db_.exec(R"(CREATE TABLE IF NOT EXISTS admin_recovery_codes (
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      code_hash TEXT NOT NULL,
      used_at INTEGER,
      PRIMARY KEY (user_id, code_hash)))");
}

std::optional<AdminSecurity::Credentials> AdminSecurity::credentialsLocked(int64_t userId) {
  SqliteStatement q(db_.raw(), "SELECT password_hash, totp_key, last_step FROM admin_credentials WHERE user_id = ?");
  q.bind(1, userId);
  if (!q.step()) return std::nullopt;
  // The key is stored as hex and decoded back to raw bytes here.
  return Credentials{q.text(0), fromHex(q.text(1)), q.integer(2)};
}

bool AdminSecurity::enabled(int64_t userId) {
  std::lock_guard lock(mutex_);
  return credentialsLocked(userId).has_value();
}

bool AdminSecurity::checkPasswordAndCode(int64_t userId, const std::string& password, const std::string& code) {
  std::lock_guard lock(mutex_);
  const auto credentials = credentialsLocked(userId);
  if (!credentials || !verifyPassword(credentials->passwordHash, password)) return false;
  const auto step = totp::matchingStep(credentials->key, code, nowMs_() / 1000);
  // A code whose time step is not later than the last accepted step is refused, so each code works
  // only once. After step 100 has been used, another code matching step 100, or any earlier step,
  // fails.
  if (!step || *step <= credentials->lastStep) return false;
  SqliteStatement(db_.raw(), "UPDATE admin_credentials SET last_step = ? WHERE user_id = ?").bind(1, *step).bind(2, userId).step();
  return true;
}

bool AdminSecurity::spendRecoveryCode(int64_t userId, const std::string& code) {
  std::lock_guard lock(mutex_);
  const std::string canonical = canonicalRecoveryCode(code);
  if (canonical.empty()) return false;
  // The used_at IS NULL condition means at most one unused row can change, and sqlite3_changes
  // reports whether one did. Codes are hashed in canonical form, so "AB12-cd34" matches
  // "ab12cd34".
  SqliteStatement(db_.raw(), "UPDATE admin_recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND used_at IS NULL")
      .bind(1, nowMs_()).bind(2, userId).bind(3, sha256Hex(canonical)).step();
  return sqlite3_changes(db_.raw()) == 1;
}

std::vector<std::string> AdminSecurity::install(int64_t userId, const std::string& passwordHash, const std::string& key,
                                                int64_t acceptedStep) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> codes;
  for (int i = 0; i < kRecoveryCodes; ++i) codes.push_back(newRecoveryCode());
  // BEGIN IMMEDIATE takes the write lock at the start. Any failure rolls back the credentials and
  // the codes together, then rethrows.
  db_.exec("BEGIN IMMEDIATE");
  try {
    SqliteStatement(db_.raw(),
                    "INSERT INTO admin_credentials (user_id, password_hash, totp_key, last_step, updated_at) "
                    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET password_hash = excluded.password_hash, "
                    "totp_key = excluded.totp_key, last_step = excluded.last_step, updated_at = excluded.updated_at")
        .bind(1, userId).bind(2, passwordHash).bind(3, toHex(reinterpret_cast<const unsigned char*>(key.data()), key.size()))
        .bind(4, acceptedStep).bind(5, nowMs_()).step();
    SqliteStatement(db_.raw(), "DELETE FROM admin_recovery_codes WHERE user_id = ?").bind(1, userId).step();
    for (const auto& code : codes)
      SqliteStatement(db_.raw(), "INSERT INTO admin_recovery_codes (user_id, code_hash) VALUES (?, ?)")
          .bind(1, userId).bind(2, sha256Hex(canonicalRecoveryCode(code))).step();
    db_.exec("COMMIT");
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
  // Runs only after the commit succeeds, and ends every open session of the user.
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.userId == userId ? sessions_.erase(it) : std::next(it);
  return codes;
}

AdminSession AdminSecurity::openSession(int64_t userId) {
  std::lock_guard lock(mutex_);
  // Expired sessions are dropped on each open, so dead entries do not pile up in the map.
  pruneLocked();
  AdminSession s{randomHex(32), randomHex(8), userId, nowMs_() + kSessionMs};
  // Only the token's SHA-256 is stored, as the key; the plain token goes back to the caller in the
  // returned session.
  sessions_[sha256Hex(s.token)] = s;
  return s;
}

std::optional<AdminSession> AdminSecurity::session(int64_t userId, const std::string& token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sha256Hex(token));
  if (it == sessions_.end() || it->second.userId != userId) return std::nullopt;
  // An expired session is also removed here on lookup, not only by pruneLocked.
  if (it->second.expiresAtMs <= nowMs_()) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second;
}

void AdminSecurity::lock(int64_t userId, const std::string& tag) {
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.userId == userId && (tag.empty() || it->second.tag == tag) ? sessions_.erase(it) : std::next(it);
}

void AdminSecurity::pruneLocked() {
  const int64_t now = nowMs_();
  for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second.expiresAtMs <= now ? sessions_.erase(it) : std::next(it);
}

}  // namespace devservice
