// Values that no log entry and no line of the output pane may show: the
// argument after the key word `password`, the value of a web request header
// that carries credentials, and the password in a URL's userinfo.  Every
// place that prints script words or argument values asks here, so that one
// rule decides what is masked.
#pragma once
#include <string>
#include <string_view>

inline constexpr std::string_view kMaskedValue = "********";
inline constexpr std::string_view kMaskedWord = "{********}";

// True for the names of headers that carry credentials: Authorization,
// Proxy-Authorization, Cookie and Set-Cookie, in any case, blanks around
// the name ignored.
bool SecretHeaderName(std::string_view name);

// True when word w of the loaded script (1..WordCount) is an argument whose
// value is a secret: the word after `password`, or the value word of
// `web.add header {NAME} value {VALUE}` when NAME is a credential header or
// is only known at run time (it holds a variable or an escape).
bool SecretWord(int w);

// The credential a URL carries in its userinfo: the password of
// "scheme://user:PASSWORD@host...", or the whole userinfo when it has no ':'
// (a token given as the user name).  The client sends either as the
// Authorization header.  The first one in text at or after from, as
// [begin, end); false when there is none.
bool FindUrlSecret(std::string_view text, size_t from, size_t& begin, size_t& end);

// text with the credential of each URL in it as kMaskedValue: text itself
// when it holds none, else room, filled with the masked copy.
std::string_view UrlSecretsMasked(std::string_view text, std::string& room);

// Word w of the loaded script as a log entry or a pane line shows it:
// kMaskedWord for a secret word, else the word with its URLs' credentials
// masked (in room when there are any).
std::string_view ShownWord(int w, std::string& room);

// True when word w is a secret word or holds a URL's credential (literal or
// assembled, `{http://u:~pw~@h/}`): the traces of the variables read to make
// its value show none of them.
bool WordHoldsSecret(int w);

// Appends one header line ("Name: value", without its line end) to out,
// its value masked when the name is a credential header's, the credentials
// of the URLs in it masked otherwise (a Location or a Referer).
void AppendHeaderMasked(std::string& out, std::string_view line);

// A block of header lines with each line masked as above.  A CR or an LF
// ends a line wherever it stands (a bare CR inside a line too, which a
// reader shows as a line break); the line ends are kept.
std::string HeaderBlockMasked(std::string_view block);
