// The launch against real installations: each layout of the search order, the
// working directory, the environment the backend receives, and the failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "backend/launch.hpp"
#include "backend/names.hpp"
#include "backend_test_support.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

// Runs backend::start_fastapi_server against temporary application folders that hold a copy of the
// demo backend. It then checks what the launcher found and how it started it, using its stdout,
// its result and the record the demo writes. The layouts table lists each candidate location in
// search order, with its expected working directory and mode lines. expect_launch sets the
// recording variables through an EnvGuard, captures stdout around the launch, waits for the child,
// then compares the printed lines and the recorded cwd. Other cases cover the three variables
// passed to the child, the not-found message, entries that cannot run, and spawning a program that
// is gone.
const std::string kName = "ostrane_backend";

// One candidate location. name labels the SCOPED_TRACE, exe and working_dir are joined to the app
// folder by the test, and mode_lines holds the templates that expect_launch expands after the two
// fixed opening lines.
struct Layout {
    std::string name;
    std::filesystem::path exe;          // relative to APP
    std::filesystem::path working_dir;  // relative to APP ("" is APP)
    std::vector<std::string> mode_lines;  // with {exe} and {dir} standing for the quoted paths
};

// T and P build the two names of the backend from kName through the names module. Each row of
// layouts uses one of them, either under a folder or directly under APP.
std::string T() { return backend::target_qualified_name(kName); }
std::string P() { return backend::plain_name(kName); }

// In search order. Each case plants every later candidate as a file that cannot
// run, so that a search that went past its row fails to start anything.
std::vector<Layout> layouts() {
    // Standalone rows under the target-qualified name print a second line naming the executable.
    // Plain-name folder rows print only the legacy line, and single-file rows print only the
    // ONEFILE line with the executable path.
    const std::vector<std::string> standalone = {"[FastAPI] Mode STANDALONE detecte: {dir}",
                                                 "[FastAPI] Lancement backend: {exe}"};
    const std::vector<std::string> legacy = {"[FastAPI] Mode STANDALONE (legacy) detecte: {dir}"};
    const std::vector<std::string> onefile = {"[FastAPI] Mode ONEFILE detecte: {exe}"};
    // Rows after a given row must come later in the launcher's search order, because the test
    // plants all of them as non-programs at once. A row placed out of order would make the row
    // above it fail to start.
    return {
        {"binaries_backend_T", "binaries/backend/" + T(), "binaries/backend", standalone},
        {"binaries_backend_P", "binaries/backend/" + P(), "binaries/backend", legacy},
        {"resources_backend_T", "resources/binaries/backend/" + T(), "resources/binaries/backend", standalone},
        {"resources_backend_P", "resources/binaries/backend/" + P(), "resources/binaries/backend", legacy},
        {"backend_T", "backend/" + T(), "backend", standalone},
        // A folder layout wins over a single file (APP/T below it in the list).
        {"backend_P_wins_over_single_file", "backend/" + P(), "backend", legacy},
        {"onefile_T", T(), "", onefile},
        // The working directory is APP even when found in APP/binaries.
        {"onefile_binaries_T_runs_in_app", "binaries/" + T(), "", onefile},
        {"onefile_P", P(), "", onefile},
        {"onefile_binaries_P", "binaries/" + P(), "", onefile},
    };
}

// Replaces each occurrence of from and resumes the search just past the inserted text. For
// example, replacing "{dir}" with "'/a'" in "{dir}/{dir}" gives "'/a'/{dir}", resumes at index 4,
// finds the second at 5, and returns "'/a'/'/a'".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Fixture that gives each test an app folder for the single-layout cases and a record folder apart
// from it, where the demo backend writes record.jsonl.
class LaunchTest : public ::testing::Test {
protected:
    // Fields in order: app folder, backend name, edition, token and network mode. The environment
    // test expects the child to receive these exact edition, token and mode values.
    backend::LaunchInputs inputs(const std::filesystem::path& app) {
        return {app, kName, "ostrane-test", "token-for-this-run", "restricted"};
    }
    // Starts the backend, which records its start and exits at once.
    void expect_launch(const std::filesystem::path& app, const std::filesystem::path& expected_cwd,
                       const std::vector<std::string>& expected_lines, const std::filesystem::path& exe) {
        // The guard scopes both variables to this call. The child inherits them, so the demo
        // writes its record into record_dir_ and exits after recording.
        EnvGuard env;
        env.set("OSTRANE_DEMO_RECORD", (record_dir_ / "record.jsonl").string());
        env.set("OSTRANE_DEMO_EXIT_AT_START", "0");
        ::testing::internal::CaptureStdout();
        // Capture runs from just before the launch to just after it returns, so out holds what the
        // launcher printed while searching and starting.
        auto child = backend::start_fastapi_server(inputs(app));
        const std::string out = ::testing::internal::GetCapturedStdout();
        // An ASSERT inside this helper returns only from expect_launch, so the layout loop in the
        // calling test goes on to the next row.
        ASSERT_TRUE(child.ok()) << child.error();
        // Waiting for the child's exit ensures the record has been written before it is read.
        ASSERT_TRUE(child->wait().ok());

        // Every successful launch prints these two lines first, with the app folder quoted by
        // quoted_path. The mode lines follow, with {exe} and {dir} replaced by the quoted
        // executable and working directory.
        std::string expected = "[FastAPI] Repertoire application: " + backend::quoted_path(app) + "\n" +
                               "[FastAPI] Mode PRODUCTION (release build)\n";
        for (const auto& line : expected_lines)
            expected += replace_all(replace_all(line, "{exe}", backend::quoted_path(exe)), "{dir}",
                                    backend::quoted_path(expected_cwd)) + "\n";
        EXPECT_EQ(out, expected);

        // One record per launch. The layout test removes the file before each row so that earlier
        // rows add no lines.
        auto record = read_record(record_dir_ / "record.jsonl");
        ASSERT_EQ(record.size(), 1u);
        // The expected folder is canonicalised so that the comparison does not depend on how the
        // joined path is spelled. With working_dir "" the expected folder is the app folder
        // itself.
        EXPECT_EQ(std::filesystem::path(record[0]["cwd"].get<std::string>()),
                  std::filesystem::canonical(expected_cwd));
    }
    TempDir app_;
    TempDir record_dir_;
};

// Each row gets a fresh app folder. For row 0 all nine later rows are planted as text files; for
// the last row nothing is planted.
TEST_F(LaunchTest, EachLayoutOfTheSearchOrderStartsItsExecutableInItsFolder) {
    const auto all = layouts();
    for (std::size_t row = 0; row < all.size(); ++row) {
        SCOPED_TRACE(all[row].name);
        TempDir app;
        for (std::size_t later = row + 1; later < all.size(); ++later) {
            // Parent folders are created because later rows sit under nested folders such as
            // resources/binaries/backend.
            std::filesystem::create_directories((app / all[later].exe).parent_path());
            write_text(app / all[later].exe, "not a program");
        }
        // Only the row's own entry is a real copy of the demo backend. The decoys occupy distinct
        // paths, so none of them overwrites it.
        install_copy(kDemoBackend, app / all[row].exe);
        // record_dir_ is shared across rows, so the file is removed to leave only this row's
        // record for the size check.
        std::filesystem::remove(record_dir_ / "record.jsonl");
        expect_launch(app.path(), app / all[row].working_dir, all[row].mode_lines, app / all[row].exe);
    }
}

// Both names sit in one folder, and the plain one is not a program. A launcher that picked it
// would fail to start, and child.ok() would report that.
TEST_F(LaunchTest, FolderWithBothNamesStartsTheTargetQualifiedOne) {
    install_copy(kDemoBackend, app_ / "backend" / T());
    write_text(app_ / "backend" / P(), "not a program");
    expect_launch(app_.path(), app_ / "backend",
                  {"[FastAPI] Mode STANDALONE detecte: {dir}", "[FastAPI] Lancement backend: {exe}"},
                  app_ / "backend" / T());
}

// The shell sets two of the three variables to other values and unsets the third. The record must
// show the values from inputs, while the test's own environment stays as it was set.
TEST_F(LaunchTest, BackendReceivesTheThreeVariablesReplacingTheShellsOwnForTheChildOnly) {
    install_copy(kDemoBackend, app_ / "backend" / T());
    EnvGuard env;
    env.set("OSTRANE_EDITION", "edition-of-the-shell");
    env.set("OSTRANE_SECURITY_TOKEN", "stale-token");
    env.unset("OSTRANE_NETWORK_MODE");
    env.set("OSTRANE_DEMO_RECORD", (record_dir_ / "record.jsonl").string());  // inherited as is
    env.set("OSTRANE_DEMO_EXIT_AT_START", "0");
    ::testing::internal::CaptureStdout();
    auto child = backend::start_fastapi_server(inputs(app_.path()));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(child->wait().ok());

    auto record = read_record(record_dir_ / "record.jsonl");
    ASSERT_EQ(record.size(), 1u);
    // The whole recorded env object is compared, so a missing or extra key fails while key order
    // in the literal does not matter.
    EXPECT_EQ(record[0]["env"], Json::parse(R"({"OSTRANE_SECURITY_TOKEN":"token-for-this-run",
        "OSTRANE_NETWORK_MODE":"restricted","OSTRANE_EDITION":"ostrane-test"})"));
    // These are read after the child has exited and show that the launcher changed the variables
    // for the child only.
    EXPECT_STREQ(std::getenv("OSTRANE_EDITION"), "edition-of-the-shell");
    EXPECT_STREQ(std::getenv("OSTRANE_SECURITY_TOKEN"), "stale-token");
    EXPECT_EQ(std::getenv("OSTRANE_NETWORK_MODE"), nullptr);
}

TEST_F(LaunchTest, NothingFoundIsReportedWithTheQuotedFolderAndStartsNothing) {
    // An unrelated file means the folder is not empty, so the not-found path is reached while
    // something is present that matches no candidate.
    write_text(app_ / "unrelated", "x");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto child = backend::start_fastapi_server(inputs(app_.path()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(child.ok());
    // The same string is returned as the error and printed to stderr with an [ERREUR] prefix and a
    // trailing newline.
    const std::string message = "Backend introuvable (ni standalone ni onefile) dans " + backend::quoted_path(app_.path());
    EXPECT_EQ(child.error(), message);
    EXPECT_EQ(err, "[ERREUR] " + message + "\n");
    // No mode line may appear, which shows that no layout was announced before the failure.
    EXPECT_EQ(out.find("Mode STANDALONE"), std::string::npos);
    EXPECT_EQ(out.find("Mode ONEFILE"), std::string::npos);
}

// Both kinds of entry sit at APP/T, a single-file candidate. The launcher prints the ONEFILE line
// for them, which shows they were found, and the spawn then fails with the EACCES message from
// std::generic_category.
TEST_F(LaunchTest, EntriesThatCannotRunAreFoundAndTheSystemsErrorIsReturned) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }},
        {"not executable",
         [](const std::filesystem::path& p) {
             install_copy(kDemoBackend, p);
             // Owner read and write only, so the copy exists but has no execute permission.
             std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir app;
        c.plant(app / T());
        ::testing::internal::CaptureStdout();
        auto child = backend::start_fastapi_server(inputs(app.path()));
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error(), std::generic_category().message(EACCES));
        EXPECT_NE(out.find("[FastAPI] Mode ONEFILE detecte: " + backend::quoted_path(app / T())), std::string::npos);
    }
}

// Calls platform::spawn directly with a program path inside an empty temp folder. The error is the
// ENOENT message, in the same form as the EACCES message above.
TEST(Spawn, ProgramThatVanishedIsTheSystemsError) {
    TempDir dir;
    auto child = platform::spawn({dir / "gone", {}, dir.path()});
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), std::generic_category().message(ENOENT));
}

}  // namespace
}  // namespace ostrane::testing
