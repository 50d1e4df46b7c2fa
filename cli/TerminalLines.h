#pragma once

#include <ostream>
#include <streambuf>
#include <string>

// The console's one way to write lines to a terminal: put in front of a stream that is one,
// it holds each line until its end and writes it made safe to show. A line of JSON (it starts
// with '{' or '[') keeps its syntax and meaning: the characters that would act rather than
// show become \uXXXX escapes. Any other line is shown as VisibleOnTerminal makes it, as
// `trace` and `rdap` show theirs. On a pipe or a file nothing is put in front: the bytes go
// out as they are.
class TerminalLineBuffer : public std::streambuf {
public:
    explicit TerminalLineBuffer(std::streambuf* target) : target_(target) {}
    ~TerminalLineBuffer() override;
    TerminalLineBuffer(const TerminalLineBuffer&) = delete;
    TerminalLineBuffer& operator=(const TerminalLineBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void WriteLine(bool end);

    std::streambuf* target_;
    std::string line_;
};

// `stream` as a command writes to it: through a TerminalLineBuffer when `terminal`, else the
// stream itself. Lives as long as the command's run.
class TerminalStream {
public:
    TerminalStream(std::ostream& stream, bool terminal);
    ~TerminalStream();
    TerminalStream(const TerminalStream&) = delete;
    TerminalStream& operator=(const TerminalStream&) = delete;

    std::ostream& Get() { return terminal_ ? filtered_ : stream_; }

private:
    std::ostream& stream_;
    bool terminal_;
    TerminalLineBuffer buffer_;
    std::ostream filtered_;
};

// One line of JSON text with every character that would act on a terminal (a C0 control other
// than tab, DEL, C1, bidirectional controls, line and paragraph separators) as a \uXXXX
// escape. Such characters can only stand inside strings, where the escape means the same.
std::string JsonVisibleOnTerminal(std::string_view json);
