/*
 * Tests verify_backend_integrity on real files: it finds backend.manifest.json in the application
 * folder or else in resources, reads its sha256 string, hashes the backend executable and compares
 * the two exactly, printing a short digest on success and returning an error otherwise. Hashing is
 * bracketed by sha256_start and sha256_done marks in the boot trace, whose path is fixed at first
 * use in the process, so the fixture shares one isolated user across the suite and clears the
 * trace before each test. A final test covers resolve_backend_to_verify, which chooses which
 * backend file to check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "app/boot_trace.hpp"
#include "backend/integrity.hpp"
#include "backend/names.hpp"
#include "backend/sha256.hpp"
#include "platform/environment.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrane;
using namespace ostrane::testing;

namespace {

// Base name of the backend; target_qualified_name and plain_name turn it into file names, and the
// tests never assume their exact form.
constexpr const char* kBackend = "ostrane_backend";
// SHA-256 of one million "a", a FIPS 180-4 vector: 1,000,000 bytes span
// sixteen reads of the 65,536-byte buffer, the last one short.
constexpr const char* kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
// The digest of zero bytes of input.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Hashes the whole string in one update, giving the expected digest for content a test builds
// itself.
std::string sha256_hex(const std::string& data) {
    backend::Sha256 hasher;
    hasher.update(data);
    return backend::to_hex(hasher.finalize());
}

class Integrity : public ::testing::Test {
protected:
    // The boot-trace path is fixed at its first use in the process, so one
    // isolated user folder serves the whole suite.
    static void SetUpTestSuite() {
        // The isolated user must exist before the first boot_trace::path() call, so the fixed
        // trace path lands inside it.
        user_ = std::make_unique<IsolatedUser>();
        (void)boot_trace::path();
    }
    static void TearDownTestSuite() { user_.reset(); }

    // The trace is cleared so each test's log checks see only its own marks; exe_ names a file
    // that exists only after install().
    void SetUp() override {
        boot_trace::reset();
        exe_ = app_ / backend::target_qualified_name(kBackend);
    }

    void install(const std::string& content) { write_text(exe_, content); }
    // An empty folder argument means the application folder; any other folder is created first, so
    // resources needs no separate setup.
    void manifest(const std::string& json, const fs::path& folder = {}) {
        const fs::path dir = folder.empty() ? app_.path() : folder;
        fs::create_directories(dir);
        write_text(dir / "backend.manifest.json", json);
    }
    // The digest is inserted into the JSON text unescaped, so a test can place a JSON escape such
    // as \n inside the string.
    static std::string digest_json(const std::string& digest) { return R"({"version":"1.2.0","sha256":")" + digest + "\"}"; }

    struct Outcome {
        Status status;
        std::string out;
    };
    // Standard output is captured around the call because success prints a line and the tests
    // check that failures print nothing.
    Outcome verify() {
        ::testing::internal::CaptureStdout();
        Status status = backend::verify_backend_integrity(app_.path(), exe_);
        return {std::move(status), ::testing::internal::GetCapturedStdout()};
    }
    static std::string boot_log() { return read_text(boot_trace::path()); }

    static std::unique_ptr<IsolatedUser> user_;
    TempDir app_;
    fs::path exe_;
};
std::unique_ptr<IsolatedUser> Integrity::user_;

TEST_F(Integrity, VerifiedFileSpanningSeveralReadBuffers) {
    install(std::string(1'000'000, 'a'));
    manifest(digest_json(kMillionA));
    const auto result = verify();
    ASSERT_TRUE(result.status) << result.status.error();
    // The printed line carries only the first 16 hex characters of the computed digest.
    EXPECT_EQ(result.out, "[Integrity] Backend vérifié : cdc76e5c9914fb92\n");

    const std::string log = boot_log();
    // The size is whole mebibytes rounded down: 1,000,000 bytes is less than 1,048,576, so the
    // mark reads 0 MB.
    EXPECT_NE(log.find(" ms] verify_backend_integrity: sha256_start size=0 MB\r\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"( ms\] verify_backend_integrity: sha256_done \(took [0-9]+ ms\)\r\n)")))
        << log;
    EXPECT_LT(log.find("sha256_start"), log.find("sha256_done"));
}

TEST_F(Integrity, SizeInTheTraceIsWholeMebibytes) {
    // 2 MiB plus 100 bytes reads 2 MB, so the extra bytes are dropped, not rounded up.
    const std::string content = std::string(2 * 1024 * 1024 + 100, 'x');
    install(content);
    manifest(digest_json(sha256_hex(content)));
    const auto result = verify();
    ASSERT_TRUE(result.status) << result.status.error();
    EXPECT_NE(boot_log().find("sha256_start size=2 MB\r\n"), std::string::npos);
}

TEST_F(Integrity, EmptyExecutableIsHashedLikeAnyOther) {
    install("");
    manifest(digest_json(kEmpty));
    const auto result = verify();
    EXPECT_TRUE(result.status) << result.status.error();
}

TEST_F(Integrity, DigestMustMatchByteForByte) {
    std::string upper = kMillionA;
    // Upper case alone must fail, since the comparison is exact byte for byte.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::string json;
        std::string expected_as_read;
    };
    // The error quotes the expected value as decoded from JSON, so the "\\n" escape shows as a
    // real line feed in expected_as_read.
    const Case cases[] = {
        {"upper case", digest_json(upper), upper},
        {"trailing space", digest_json(std::string(kMillionA) + " "), std::string(kMillionA) + " "},
        {"trailing line feed", digest_json(std::string(kMillionA) + "\\n"), std::string(kMillionA) + "\n"},
        {"another file's digest", digest_json(kEmpty), kEmpty},
    };
    install(std::string(1'000'000, 'a'));
    for (const auto& c : cases) {
        manifest(c.json);
        const auto result = verify();
        ASSERT_FALSE(result.status) << c.what;
        EXPECT_EQ(result.status.error(), "[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                                             c.expected_as_read + "\n  Calculé : " + kMillionA)
            << c.what;
        // Failures print nothing; the message exists only in the returned error.
        EXPECT_EQ(result.out, "") << c.what;
    }
    // The timed mark is written before the comparison, whatever its outcome.
    EXPECT_NE(boot_log().find("sha256_done (took "), std::string::npos);
}

TEST_F(Integrity, MessagesCarryUtf8Bytes) {
    install("");
    manifest(digest_json("0"));
    const auto result = verify();
    ASSERT_FALSE(result.status);
    // "—" U+2014, "é" U+00E9, spelled as bytes.
    EXPECT_EQ(result.status.error(),
              std::string("[Integrity] HASH INVALIDE \xE2\x80\x94 backend modifi\xC3\xA9 ou corrompu.\n  Attendu : 0\n"
                          "  Calcul\xC3\xA9 : ") + kEmpty);
}

TEST_F(Integrity, ManifestMissingNamesBothPlaces) {
    install("x");
    const auto result = verify();
    ASSERT_FALSE(result.status);
    // The message lists both candidate paths in search order, the application folder first and
    // resources second.
    const std::string first = platform::path_to_utf8(app_ / "backend.manifest.json");
    const std::string second = platform::path_to_utf8(app_ / "resources" / "backend.manifest.json");
    EXPECT_EQ(result.status.error(), "[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    " + first +
                                         "\n    " + second + "\n  Réinstallez Ostrane.");
    // Nothing was hashed.
    EXPECT_EQ(boot_log().find("sha256_start"), std::string::npos);
}

TEST_F(Integrity, ManifestInTheApplicationFolderWinsOverResources) {
    install(std::string(1'000'000, 'a'));
    manifest(digest_json(kMillionA), app_ / "resources");
    EXPECT_TRUE(verify().status) << "resources alone";

    manifest(digest_json(kEmpty));
    const auto result = verify();
    ASSERT_FALSE(result.status);
    EXPECT_NE(result.status.error().find("Attendu : " + std::string(kEmpty)), std::string::npos);

    manifest(digest_json(kMillionA));
    manifest(digest_json(kEmpty), app_ / "resources");
    EXPECT_TRUE(verify().status) << "application folder over a wrong one in resources";
}

TEST_F(Integrity, UnreadableManifest) {
    install("x");
    // A directory in the manifest's place exists, so the lookup finds it, but reading fails; the
    // message is the prefix plus a non-empty system description.
    fs::create_directories(app_ / "backend.manifest.json");
    const auto result = verify();
    ASSERT_FALSE(result.status);
    const std::string prefix = "[Integrity] Lecture manifest : ";
    EXPECT_EQ(result.status.error().rfind(prefix, 0), 0u) << result.status.error();
    EXPECT_GT(result.status.error().size(), prefix.size());
}

TEST_F(Integrity, InvalidJsonNamesThePosition) {
    install("x");
    // Empty input, an unclosed object, a missing value and trailing text after a valid object all
    // fail in the parser, and each message names line and column.
    for (const char* text : {"", "{", R"({"sha256": })", R"({"sha256":"x"} trailing)"}) {
        manifest(text);
        const auto result = verify();
        ASSERT_FALSE(result.status) << text;
        const std::string& error = result.status.error();
        EXPECT_EQ(error.rfind("[Integrity] Manifest JSON invalide : ", 0), 0u) << error;
        EXPECT_NE(error.find("line 1, column"), std::string::npos) << error;
    }
}

TEST_F(Integrity, Sha256FieldMissingOrNotAString) {
    install("x");
    // Only a string member named exactly sha256 in a top-level object counts; wrong types, other
    // case, arrays and bare strings all give the same message.
    for (const char* text : {R"({"sha256":42})", R"({"sha256":null})", R"({"sha256":["ab"]})", R"({"SHA256":"ab"})",
                             R"({})", R"(["sha256"])", R"([{"sha256":"ab"}])", R"("sha256")"}) {
        manifest(text);
        const auto result = verify();
        ASSERT_FALSE(result.status) << text;
        EXPECT_EQ(result.status.error(), "[Integrity] Champ sha256 absent") << text;
    }
}

TEST_F(Integrity, ExecutableThatCannotBeRead) {
    manifest(digest_json(kEmpty));
    // Resolved, then gone before the check opened it.
    auto result = verify();
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.status.error().rfind("[Integrity] Ouverture binaire : ", 0), 0u) << result.status.error();
    // The start mark with 0 MB is written even though opening then fails, and no done mark
    // follows.
    EXPECT_NE(boot_log().find("sha256_start size=0 MB"), std::string::npos);
    EXPECT_EQ(boot_log().find("sha256_done"), std::string::npos);

#ifndef _WIN32
    // A directory opens on POSIX systems; its first read fails.
    fs::create_directories(exe_);
    // Opening the directory succeeds on POSIX, so the failure comes from its first read and
    // carries a different prefix.
    result = verify();
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.status.error().rfind("[Integrity] Lecture binaire : ", 0), 0u) << result.status.error();
#endif
}

TEST(IntegrityResolution, FirstExistingOfThreePlaces) {
    TempDir app;
    const std::string target = backend::target_qualified_name(kBackend);
    const std::string plain = backend::plain_name(kBackend);
    // An empty application folder yields no file to check.
    EXPECT_EQ(backend::resolve_backend_to_verify(app.path(), kBackend), std::nullopt);

    // The folder layouts are the launch's business only.
    for (const char* folder : {"backend", "binaries/backend", "resources/binaries/backend"}) {
        fs::create_directories(app / folder);
        write_text(app / folder / target, "x");
        write_text(app / folder / plain, "x");
    }
    // Copies in the launch subfolders are not candidates, so the result is still empty.
    EXPECT_EQ(backend::resolve_backend_to_verify(app.path(), kBackend), std::nullopt);

    write_text(app / plain, "x");
    EXPECT_EQ(backend::resolve_backend_to_verify(app.path(), kBackend), app / plain);
    // Any kind of entry counts.
    fs::create_directories(app / target);
    EXPECT_EQ(backend::resolve_backend_to_verify(app.path(), kBackend), app / target);
    write_text(app / "binaries" / target, "x");
    // Preference, from highest: binaries with the target-qualified name, the target-qualified name
    // in the application folder, then the plain name there.
    EXPECT_EQ(backend::resolve_backend_to_verify(app.path(), kBackend), app / "binaries" / target);
}

}  // namespace
