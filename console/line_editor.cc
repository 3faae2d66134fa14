#include "console/line_editor.h"

#include <histedit.h>

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <utility>

namespace caldrakit {

// The editor works in wide characters.  The bytes of the terminal are
// taken as UTF-8 where they are (so that a UTF-8 terminal shows and edits
// such a character as one), and every other byte b as the character
// 0xDC00 + b, which no UTF-8 text gives; the line comes back as the bytes
// that were typed, whatever they were.  The characters are shown in the
// user's UTF-8 locale when the environment names one, in the console's
// thread only and only while a line is read.
struct LineEditor::State {
  ByteSource source;
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  locale_t locale = locale_t(0);
  std::wstring prompt;
  std::deque<wchar_t> ahead;  // characters decoded and not yet given
  // Why the source stopped the line: the editor only sees a failed read.
  Byte stopped = Byte::Read;
  int stopped_errno = 0;
  std::wstring last_remembered;
};

namespace {

LineEditor::State* state_of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return static_cast<LineEditor::State*>(data);
}

wchar_t* prompt_of(EditLine* editor) { return state_of(editor)->prompt.data(); }

constexpr wchar_t byte_escape = 0xDC00;

// The number of bytes that follow a UTF-8 lead byte, 0 for any other byte.
int continuation_count(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return 0;
}

// Decodes the bytes of `text` from `k` on: one character, with `k` past it;
// without `utf8` each byte is a character.
wchar_t decode(std::string_view text, std::size_t& k, bool utf8) {
  const auto lead = static_cast<unsigned char>(text[k]);
  const int more = utf8 ? continuation_count(lead) : 0;
  if (more > 0 && k + std::size_t(more) < text.size()) {
    std::uint32_t code = lead & (0x3F >> more);
    int j = 1;
    for (; j <= more; ++j) {
      const auto b = static_cast<unsigned char>(text[k + std::size_t(j)]);
      if ((b & 0xC0) != 0x80) break;
      code = (code << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (j > more && code >= least[more] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
      k += std::size_t(more) + 1;
      return wchar_t(code);
    }
  }
  ++k;
  return lead < 0x80 ? wchar_t(lead) : wchar_t(byte_escape + lead);
}

std::wstring widened(std::string_view text, bool utf8) {
  std::wstring w;
  for (std::size_t k = 0; k < text.size();) w.push_back(decode(text, k, utf8));
  return w;
}

void append_bytes(std::string& out, wchar_t c) {
  const auto code = std::uint32_t(c);
  if (code >= byte_escape + 0x80 && code <= byte_escape + 0xFF) {
    out.push_back(char(code - byte_escape));
  } else if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

// The editor's source of characters: the bytes of one character from the
// caller's source, decoded.  A byte that breaks a UTF-8 sequence ends it,
// and each byte read is given, decoded alone.
int next_character(EditLine* editor, wchar_t* c) {
  LineEditor::State* s = state_of(editor);
  auto stop = [s](LineEditor::Byte why) {
    s->stopped = why;
    s->stopped_errno = errno;
    return why == LineEditor::Byte::End ? 0 : -1;
  };
  if (s->ahead.empty()) {
    std::string bytes;
    unsigned char byte = 0;
    LineEditor::Byte got = s->source(byte);
    if (got != LineEditor::Byte::Read) return stop(got);
    bytes.push_back(char(byte));
    // Without a UTF-8 locale every byte is one character.
    for (int more = s->locale ? continuation_count(byte) : 0; more > 0 && (bytes.size() == 1 || (byte & 0xC0) == 0x80); --more) {
      got = s->source(byte);
      if (got != LineEditor::Byte::Read) return stop(got);
      bytes.push_back(char(byte));
    }
    for (std::size_t k = 0; k < bytes.size();) s->ahead.push_back(decode(bytes, k, s->locale));
  }
  *c = s->ahead.front();
  s->ahead.pop_front();
  return 1;
}

// The environment's locale for characters when it is a UTF-8 one, else none.
locale_t utf8_locale() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (l == locale_t(0)) return l;
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0;
  if (utf8) return l;
  freelocale(l);
  return locale_t(0);
}

// The thread in the editor's locale while it lives, when there is one.
class InLocale {
 public:
  explicit InLocale(locale_t l) : previous_(l ? uselocale(l) : locale_t(0)) {}
  ~InLocale() {
    if (previous_) uselocale(previous_);
  }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

LineEditor::LineEditor(const char* program, ByteSource source) : state_(std::make_unique<State>()) {
  state_->source = std::move(source);
  state_->locale = utf8_locale();
  InLocale in_locale(state_->locale);
  state_->editor = el_init(program, stdin, stdout, stderr);
  state_->history = history_winit();
  HistEventW event;
  history_w(state_->history, &event, H_SETSIZE, 1000);
  EditLine* e = state_->editor;
  el_wset(e, EL_CLIENTDATA, static_cast<void*>(state_.get()));
  el_wset(e, EL_EDITOR, L"emacs");
  el_wset(e, EL_PROMPT, prompt_of);
  el_wset(e, EL_HIST, history_w, state_->history);
  el_wset(e, EL_GETCFN, next_character);
}

LineEditor::~LineEditor() {
  el_end(state_->editor);
  history_wend(state_->history);
  if (state_->locale) freelocale(state_->locale);
}

LineEditor::Outcome LineEditor::read_line(const std::string& prompt, std::string& line) {
  State& s = *state_;
  s.prompt = widened(prompt, s.locale);
  s.stopped = Byte::Read;
  s.ahead.clear();
  int count = 0;
  const wchar_t* text = nullptr;
  {
    InLocale in_locale(s.locale);
    text = el_wgets(s.editor, &count);
  }
  line.clear();
  if (s.stopped == Byte::Interrupted) return Outcome::Interrupted;
  if (s.stopped == Byte::Failed) {
    errno = s.stopped_errno;
    return Outcome::Failed;
  }
  if (text == nullptr || count <= 0) return Outcome::End;
  for (int k = 0; k < count; ++k) append_bytes(line, text[k]);
  return Outcome::Line;
}

void LineEditor::remember(std::string_view line) {
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  std::wstring w = widened(line, state_->locale);
  if (w == state_->last_remembered) return;
  HistEventW event;
  history_w(state_->history, &event, H_ENTER, w.c_str());
  state_->last_remembered = std::move(w);
}

}  // namespace caldrakit
