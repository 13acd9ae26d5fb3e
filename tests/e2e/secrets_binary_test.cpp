// Passwords, credential headers and the passwords of URLs stay out of every
// log entry and every line of the output pane: literal, escaped or assembled from variables, at
// the debug level of a hide run and of a watched run (which starts at it and
// writes the parser's reports and the listing), while the headers still
// reach the server as the script gave them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness_binary.h"
#include "tests/engine/harness.h"
#include "tests/platform/local_daemon.h"
#include "tests/services/sockets/tcp_peer.h"
#include "tests/window/harness_display.h"

namespace {

using tarvtest::Count;
using tarvtest::TempDir;

// Everything a secret word or header of the script below can leave behind:
// each must be found nowhere.
const std::vector<std::string> kSecrets = {
    "Lit1Secret",                       // a literal password
    "Asm~pw~Tail", "AsmZq9xTail",       // assembled: the word and its value
    "=&lt;Zq9x&gt;",                    // a variable's value traced at its use as a password
    "Snmp2Secret",                      // a community
    "Smtp3%41Secret", "Smtp3ASecret",   // with an escape: the word and its value
    "TOPSECRET1", "PROXYSECRET2", "COOKIESECRET3",  // credential headers, any case
    "VARSECRET4",                       // a header whose name is a variable's value
    "SERVERCOOKIE5",                    // a cookie the server sets
    "BARECRCOOKIE6",                    // and one after a bare CR
    "Url7Secret",                       // the password of a URL
    "Asm~pw~Url", "AsmZq9xUrl",         // assembled: the word and its value
};

// A web server on a free loopback port that records the requests' heads into
// FOLDER/heads.txt and answers with a cookie and a body of its own.
struct RecordingPeer {
  int port = tcppeer::FreePort();
  localdaemon::Daemon proc;
  bool up = false;
  explicit RecordingPeer(const TempDir& dir) {
    const std::string server = std::string(TARV_SOURCE_DIR) + "/tests/services/web/recording_server.py";
    proc.Start({"/usr/bin/python3", server, std::to_string(port), dir.File("heads.txt")},
               dir.File("peer.out"));
    up = tcppeer::Listening(port, 20000);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// url ("http://host...") with the user information given.
std::string UserUrl(const std::string& url, const std::string& userinfo) {
  return "http://" + userinfo + "@" + url.substr(7);
}

std::string Script(const std::string& url, bool raiseLevel) {
  return std::string(raiseLevel ? "run.set loglevel {debug}\n" : "") +
         "run.set step.timeout {2} seconds\n"
         "var {pw} value {Zq9x}\n"
         "var {hname} value {Authorization}\n"
         "ssh.connect ip {127.0.0.1} port {1} username {bob} password {Lit1Secret}\n"
         "ssh.connect ip {127.0.0.1} port {1} username {bob} password {Asm~pw~Tail}\n"
         "mysql.open ip {127.0.0.1} port {1} user {bob} password {~pw~} database {x}\n"
         "snmp.open version {2c} ip {127.0.0.1} port {1} password {Snmp2Secret}\n"
         "smtp.server {127.0.0.1} port {1} username {bob} password {Smtp3%41Secret}\n"
         "text.delete from {0} byte\n"
         "web.open {" + url + "}\n"
         "web.add header {Authorization} value {Bearer TOPSECRET1}\n"
         "web.add header {proxy-authorization} value {Basic PROXYSECRET2}\n"
         "web.add header {COOKIE} value {session=COOKIESECRET3}\n"
         "web.add header {X-Plain} value {plain-value}\n"
         "web.get\n"
         "web.add header {~hname~} value {Bearer VARSECRET4}\n"
         "web.get\n"
         "web.close\n"
         "web.open {" + UserUrl(url, "usr:Url7Secret") + "}\n"
         "web.get\n"
         "web.open {" + UserUrl(url, "usr:Asm~pw~Url") + "}\n"
         "web.get\n"
         "tarv.debug {ParserReport}\n"
         "tarv.debug {HexLogNms}\n"
         "text.delete from {0} byte\n"
         "text.add {done}\n"
         "text.headpointer move to head\n"
         "text.tailpointer move to tail\n"
         "text.save to file {done.txt}\n";
}

// The program copied beside a log folder (its log is written there).
std::string ProgramWithLog(const TempDir& dir) {
  const std::string program = tarvtest::CopyProgram(dir.path().string());
  std::filesystem::create_directory(dir.File("log"));
  return program;
}

void ExpectNoSecret(const std::string& text, const std::string& where) {
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

// The log holds the step entries and `listings` listings of the script
// (each five passwords, four header values and two URLs with a password),
// masked, and shows what is no secret.
void ExpectMaskedLog(const std::string& log, int listings) {
  ExpectNoSecret(log, "the log");
  EXPECT_EQ(Count(log, "password {********}"), 5 * (1 + listings)) << log;
  EXPECT_EQ(Count(log, "value {********}"), 4 * (1 + listings));
  EXPECT_EQ(Count(log, "[{********}]"), 9 * listings);
  EXPECT_EQ(Count(log, "class=\"tarv_green\"> ********</td>"), 9);
  EXPECT_EQ(Count(log, "TarvReplaceVar:=&lt;********&gt;"), 3);
  EXPECT_EQ(Count(log, "Set-Cookie: ********"), 8);
  // The step entries, the words' row and the listings; the value's row, the
  // URL traces.
  EXPECT_EQ(Count(log, "web.open {http://usr:********@127.0.0.1:"), 2 * (1 + listings));
  EXPECT_EQ(Count(log, "<td>{http://usr:********@127.0.0.1:"), 2);
  EXPECT_EQ(Count(log, "[{http://usr:********@127.0.0.1:"), 2 * listings);
  EXPECT_EQ(Count(log, "class=\"tarv_green\"> http://usr:********@127.0.0.1:"), 2);
  EXPECT_EQ(Count(log, "sgWeb.url=[http://usr:********@127.0.0.1:"), 2);
  EXPECT_NE(log.find("username {bob}"), std::string::npos);
  EXPECT_NE(log.find("value {plain-value}"), std::string::npos);
}

// The requests reached the server with their headers whole, the URLs'
// user names and passwords as Basic credentials.
void ExpectHeadersSent(const TempDir& dir) {
  const std::string sent = tarvtest::ReadFile(dir.File("heads.txt"));
  EXPECT_EQ(Count(sent, "Authorization: Basic dXNyOlVybDdTZWNyZXQ=\n"), 1) << sent;  // usr:Url7Secret
  EXPECT_EQ(Count(sent, "Authorization: Basic dXNyOkFzbVpxOXhVcmw=\n"), 1) << sent;  // usr:AsmZq9xUrl
  for (const char* line : {"Authorization: Bearer TOPSECRET1\n",
                           "proxy-authorization: Basic PROXYSECRET2\n",
                           "COOKIE: session=COOKIESECRET3\n", "X-Plain: plain-value\n"})
    EXPECT_EQ(Count(sent, line), line[0] == 'A' ? 1 : 2) << line << sent;
  EXPECT_EQ(Count(sent, "Authorization: Bearer VARSECRET4\n"), 1) << sent;
}

TEST(Secrets, StayOutOfTheLogAndThePaneAtTheDebugLevel) {
  {
    SCOPED_TRACE("hide, loglevel debug");
    TempDir dir;
    const RecordingPeer peer(dir);
    ASSERT_TRUE(peer.up);
    const std::string program = ProgramWithLog(dir);
    const std::string script = dir.Write("s.nms", Script(peer.Url(), true));
    const auto r = tarvtest::RunProgram(program, {"hide", script}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectNoSecret(r.output, "the output");
    ExpectMaskedLog(tarvtest::LogsIn(dir), 1);
    ExpectHeadersSent(dir);
  }
  {
    SCOPED_TRACE("debug, under the display");
    tarvtest::VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    TempDir dir;
    const RecordingPeer peer(dir);
    ASSERT_TRUE(peer.up);
    const std::string program = ProgramWithLog(dir);
    const std::string script = dir.Write("s.nms", Script(peer.Url(), false));
    tarvtest::WindowRun run(program, "debug", script, dir.path().string());
    ASSERT_TRUE(run.WaitShown());
    run.Click(694, 522);  // "run"
    ASSERT_TRUE(
        tarvtest::WaitFor([&] { return std::filesystem::exists(dir.File("done.txt")); }));
    tarvtest::SleepMs(500);
    // The steps as the pane showed them, then the script page.
    const std::string steps = run.PaneText();
    ExpectNoSecret(steps, "the pane");
    EXPECT_EQ(Count(steps, "value=[********]"), 9) << steps;
    EXPECT_EQ(Count(steps, "value=[http://usr:********@127.0.0.1:"), 2) << steps;
    EXPECT_NE(steps.find("password {********}"), std::string::npos) << steps;
    // The pane clears itself after so many characters since its last clear,
    // which can fall inside the page; shown again after another page, the
    // page then lies whole after that clear.
    std::string listing;
    const auto drawn = [&] {
      listing = run.PaneText();
      // The page's last line, and none of the steps' lines it replaced.
      return listing.find("(064)  text.save to file {done.txt}") != std::string::npos &&
             listing.find("Line No.") == std::string::npos;
    };
    const auto whole = [&] { return listing.find("Display Script") != std::string::npos; };
    for (int shown = 0; shown < 2 && !whole(); shown++) {
      if (shown > 0) {
        run.Click(tarvtest::kVarX, tarvtest::kVarY);
        ASSERT_TRUE(tarvtest::WaitFor([&] { return run.PaneText().find("Display Var") != std::string::npos; }));
      }
      run.Click(694, 672);  // "script"
      ASSERT_TRUE(tarvtest::WaitFor(drawn)) << listing;
    }
    ASSERT_TRUE(whole()) << listing;
    ExpectNoSecret(listing, "the script page");
    EXPECT_EQ(Count(listing, "password {********}"), 5) << listing;
    EXPECT_EQ(Count(listing, "value {********}"), 4) << listing;
    EXPECT_EQ(Count(listing, "web.open {http://usr:********@127.0.0.1:"), 2) << listing;
    ASSERT_TRUE(run.Close());
    EXPECT_EQ(run.WaitExit(), 0);
    // The parser's reports and the listing written at the start, the steps.
    const std::string log = tarvtest::LogsIn(dir);
    ExpectMaskedLog(log, 2);
    ExpectHeadersSent(dir);
  }
}

}  // namespace
