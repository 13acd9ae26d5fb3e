// Which words of a script are secrets, and how header lines are masked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/script.h"
#include "engine/core/secret_words.h"
#include "engine/core/step_args.h"
#include "engine/core/var_store.h"
#include "engine/log/log.h"
#include "tests/engine/harness.h"

namespace {

TEST(SecretWords, OnlyPasswordsAndCredentialHeaderValues) {
  struct Case {
    const char* line;
    std::vector<int> secret;  // positions of the masked words
  };
  const Case cases[] = {
      {"ssh.connect ip {h} port {22} username {u} password {p}", {9}},
      {"mysql.open ip {h} port {1} user {u} password {~pw~} database {d}", {9}},
      {"snmp.open version {2c} ip {h} port {161} password {public}", {9}},
      {"smtp.server {h} port {25} username {u} password {a%41b}", {8}},
      {"web.add header {Authorization} value {Bearer x}", {5}},
      {"web.add header { proxy-AUTHORIZATION } value {Basic x}", {5}},
      {"web.add header {cookie} value {a=b}", {5}},
      {"web.add header {set-cookie} value {a=b}", {5}},
      {"web.add header {~name~} value {x}", {5}},       // the name is known only at run time
      {"web.add header {Cookie%20} value {x}", {5}},
      {"web.add header {Accept} value {text/html}", {}},
      {"web.add header {Authorizations} value {x}", {}},
      {"var {password} value {shown}", {}},             // a variable's own value
      {"var {x} value {password}", {}},
      {"text.add {password}", {}},
  };
  tarvtest::TempDir dir;
  std::string script;
  for (const Case& c : cases) script += std::string(c.line) + "\n";
  tarvtest::Start(dir, script);
  for (int line = 1; line <= static_cast<int>(std::size(cases)); line++) {
    std::vector<int> found;
    for (int k = 0; k < sgNms.LineWords[line]; k++)
      if (SecretWord(sgNms.FirstWord[line] + k)) found.push_back(k + 1);
    EXPECT_EQ(found, cases[line - 1].secret) << cases[line - 1].line;
  }
  TarvEngineReset();
}

// A handler that reads a secret word itself gets its value; the debug traces
// of the reading show it masked.
TEST(SecretWords, ReadByAHandlerTheyAreTracedMasked) {
  tarvtest::TempDir dir;
  std::filesystem::create_directory(dir.File("log"));
  tarvtest::Start(dir, "ssh.connect ip {h} port {22} username {u} password {Asm~pw~}\n", "debug");
  TarvSetVar2("pw", "Zq9xV");
  char value[ARG_SIZE] = {};
  EXPECT_EQ(EsGetArg(sgNms.FirstWord[1] + 8, value, ARG_SIZE - 2), 8);
  EXPECT_STREQ(value, "AsmZq9xV");
  TarvFlushLog();
  const std::string log = tarvtest::LogsIn(dir);
  EXPECT_EQ(log.find("Asm~pw~"), std::string::npos) << log;
  EXPECT_EQ(log.find("AsmZq9xV"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zq9xV&gt;"), std::string::npos) << log;
  EXPECT_NE(log.find("EsGetArg:9,={********},l=7."), std::string::npos) << log;
  TarvEngineReset();
}

TEST(SecretWords, HeaderBlocksKeepTheirLinesAndMaskCredentials) {
  struct Case {
    const char* block;
    const char* shown;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: id=42; Path=/\r\nContent-Length: 3\r\n\r\n",
       "HTTP/1.1 200 OK\r\nSet-Cookie: ********\r\nContent-Length: 3\r\n\r\n"},
      {"GET / HTTP/1.1\nauthorization:Basic eA==\nCOOKIE: a=b\nHost: h\n",
       "GET / HTTP/1.1\nauthorization: ********\nCOOKIE: ********\nHost: h\n"},
      {"Proxy-Authorization: Basic x", "Proxy-Authorization: ********"},
      {"X-Cookie: a\r\nAuthorization", "X-Cookie: a\r\nAuthorization"},
      // A bare CR ends a line as an LF does: a reader shows what follows as a line.
      {"X-B: q\rSet-Cookie: e=SECRET\r\n", "X-B: q\rSet-Cookie: ********\r\n"},
      {"X-B: q\r\rCookie: e\rX: y", "X-B: q\r\rCookie: ********\rX: y"},
      // The URLs a server names carry their credentials masked.
      {"HTTP/1.1 302 Found\r\nLocation: http://usr:PW@127.0.0.2:81/x\r\n",
       "HTTP/1.1 302 Found\r\nLocation: http://usr:********@127.0.0.2:81/x\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderBlockMasked(c.block), c.shown) << c.block;
}

TEST(SecretWords, UrlCredentialsAreMaskedWhereverAUrlStands) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"http://usr:PW@127.0.0.1:8080/", "http://usr:********@127.0.0.1:8080/"},
      {"{https://a:b:c@h}", "{https://a:********@h}"},          // the first ':' ends the user
      {"http://u:p@ss@h/x@y", "http://u:********@h/x@y"},      // the last '@' ends the userinfo
      {"http://TOKEN@h/", "http://********@h/"},               // a token given as the user name
      {"http://u:p w@h/", "http://u:********@h/"},              // a blank inside the password
      {"x http://u:1@a/ y HTTPS://v:2@b?q z", "x http://u:********@a/ y HTTPS://v:********@b?q z"},
      {"http://u:@h/", "http://u:@h/"},                         // nothing to hide
      {"http://@h/", "http://@h/"},
      {"http://h/p?u=a:b@c", "http://h/p?u=a:b@c"},             // '@' past the authority
      {"http://h#a:b@c", "http://h#a:b@c"},
      {"http://h\nu:p@c", "http://h\nu:p@c"},                   // a line break ends it
      {"user:pass@host", "user:pass@host"},                     // no URL
      {"://", "://"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string room;
    EXPECT_EQ(UrlSecretsMasked(c.text, room), c.shown) << c.text;
  }
}

// Every listing of a script word and every trace of an argument value that
// holds a URL shows its password masked, the user name and host as they are.
TEST(SecretWords, UrlPasswordsInWordsAndValuesAreTracedMasked) {
  tarvtest::TempDir dir;
  std::filesystem::create_directory(dir.File("log"));
  tarvtest::Start(dir, "web.open {http://usr:Pw%41rd@h/}\nweb.open {http://usr:~pw~@h/}\nweb.open {~site~}\n",
                  "debug");
  TarvSetVar2("pw", "Zq9xV");
  TarvSetVar2("site", "http://usr:Site7@h/");
  TarvFlushLog();
  // What comes before shows the values as they were set, as for passwords.
  const size_t set = tarvtest::LogsIn(dir).size();
  std::string room;
  EXPECT_EQ(ShownWord(sgNms.FirstWord[1] + 1, room), "{http://usr:********@h/}");
  EXPECT_EQ(ShownWord(sgNms.FirstWord[2] + 1, room), "{http://usr:********@h/}");
  EXPECT_EQ(ShownWord(sgNms.FirstWord[2], room), "web.open");
  char value[ARG_SIZE] = {};
  EXPECT_EQ(EsGetArg(sgNms.FirstWord[1] + 1, value, ARG_SIZE - 2), 19);
  EXPECT_STREQ(value, "http://usr:PwArd@h/");
  EXPECT_EQ(EsGetArg(sgNms.FirstWord[2] + 1, value, ARG_SIZE - 2), 19);
  EXPECT_STREQ(value, "http://usr:Zq9xV@h/");
  EXPECT_EQ(EsGetArg(sgNms.FirstWord[3] + 1, value, ARG_SIZE - 2), 19);
  EXPECT_STREQ(value, "http://usr:Site7@h/");
  TarvFlushLog();
  const std::string log = tarvtest::LogsIn(dir).substr(set);
  // The variable read for the password is traced masked as well, a URL read
  // from a variable with its password masked.
  EXPECT_NE(log.find("GetVar4(site)=&lt;http://usr:********@h/&gt;"), std::string::npos) << log;
  for (const char* secret : {"Pw%41rd", "PwArd", "~pw~", "Zq9xV&gt;", "usr:Zq9xV", "Site7"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << log;
  EXPECT_NE(log.find("EsGetArg:2,={http://usr:********@h/},l=21."), std::string::npos) << log;
  EXPECT_NE(log.find("EsGetArg:4,={http://usr:********@h/},l=18."), std::string::npos) << log;
  EXPECT_NE(log.find("GetVar4(pw)=&lt;********&gt;"), std::string::npos) << log;
  EXPECT_NE(log.find("TarvReplaceVar:=&lt;********&gt;"), std::string::npos) << log;
  TarvEngineReset();
}

}  // namespace
