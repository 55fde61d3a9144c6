// Redirects std::cout for the lifetime of the object and records the text
// written to it and where the stream was flushed.
#pragma once

#include <cstddef>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace sieve_test {

class RecordingBuffer : public std::streambuf {
public:
    std::string text;
    std::vector<std::size_t> flushes;  // length of the text at each flush

protected:
    // No put area: every character arrives here at once, so a flush is seen
    // exactly where the stream asked for it.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            text.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        flushes.push_back(text.size());
        return 0;
    }
};

class RecordedCout {
public:
    RecordedCout() : saved_(std::cout.rdbuf(&buffer_)) {}
    ~RecordedCout() { std::cout.rdbuf(saved_); }
    RecordedCout(const RecordedCout&) = delete;
    RecordedCout& operator=(const RecordedCout&) = delete;

    const std::string& text() const { return buffer_.text; }
    const std::vector<std::size_t>& flushes() const { return buffer_.flushes; }

private:
    RecordingBuffer buffer_;
    std::streambuf* saved_;
};

}  // namespace sieve_test
