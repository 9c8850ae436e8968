/*
 * Builds HTTP request text and parses responses. HttpResponseParser is a state machine fed
 * arbitrary slices of the byte stream. It collects lines (status, headers, chunk sizes, trailers)
 * in line_ across feeds, sends body bytes straight to the caller's string, and moves each state to
 * the next once its line or its byte count completes. Done and Failed end parsing: result is the
 * status after finish(), or the code given to fail(). Every line, header count and body length it
 * accepts is bounded by HttpLimits.
 */
#include "lib/net/http_message.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// ASCII letters only; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::string lowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Also strips a trailing CR, so a line cut at LF loses its CRLF remainder.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Case-insensitive (ASCII) search returning the first match's offset; an empty pattern matches at
// 0.
size_t findNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < what.size() && lower(text[i + j]) == lower(what[j])) ++j;
        if (j == what.size()) return i;
    }
    return std::string_view::npos;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && findNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// A decimal number with nothing else around it; false on overflow.
bool parseDecimal(std::string_view s, uint64_t& value) {
    s = trim(s);
    // At most 19 digits: the largest, 9999999999999999999, is below 2^64, so the loop's arithmetic
    // always fits.
    if (s.empty() || s.size() > 19) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

}  // namespace

// The method is POST before HEAD before GET, whatever else is set in flags. extraHeaders is copied
// verbatim, so each of its lines must end in CRLF itself.
std::string buildHttpRequest(unsigned flags, std::string_view path, std::string_view host, std::string_view extraHeaders) {
    const char* method = (flags & HTTP_POST) ? "POST" : (flags & HTTP_HEAD) ? "HEAD" : "GET";
    std::string request;
    request.reserve(64 + path.size() + host.size() + extraHeaders.size());
    request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(host).append("\r\n");
    // A User-Agent is added only when the caller's headers lack one, compared without regard to
    // case.
    if (findNoCase(extraHeaders, "User-Agent:") == std::string_view::npos)
        request.append("User-Agent: ").append(kUserAgent).append("\r\n");
    request.append(extraHeaders);
    // Without a blank line in extraHeaders one is appended to end the header block; text that
    // already has one, such as multipartForm's headers and body, passes through unchanged.
    if (extraHeaders.find("\r\n\r\n") == std::string_view::npos) request.append("\r\n");
    return request;
}

// Returns headers and body in the form buildHttpRequest takes as extraHeaders: Content-Type with
// the fixed boundary, Content-Length equal to the body's byte count, a blank line, then one part
// per field.
std::string multipartForm(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--AaB03x\r\nContent-Disposition: form-data; name=\"";
        body += name;
        body += "\"\r\n\r\n";
        body += value;
        body += "\r\n";
    }
    body += "--AaB03x--\r\n";
    return "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Keeps the header lines before the first blank line, each with its CRLF, minus Content-Length and
// Content-Type; the body is dropped. multipartForm's output reduces to an empty string, and
// buildHttpRequest then ends the headers itself.
std::string headersWithoutBody(std::string_view extraHeaders) {
    size_t end = extraHeaders.find("\r\n\r\n");
    if (end != std::string_view::npos) extraHeaders = extraHeaders.substr(0, end + 2);
    std::string kept;
    size_t pos = 0;
    while (pos < extraHeaders.size()) {
        size_t eol = extraHeaders.find("\r\n", pos);
        size_t next = eol == std::string_view::npos ? extraHeaders.size() : eol + 2;
        std::string_view line = extraHeaders.substr(pos, next - pos);
        if (!startsWithNoCase(line, "Content-Length:") && !startsWithNoCase(line, "Content-Type:")) kept += line;
        pos = next;
    }
    return kept;
}

// Takes the three digits after the first space, which must be followed by a space, a CR or the
// end: "HTTP/1.1 200 OK" gives 200, while "HTTP/1.1 20 OK" and "HTTP/1.1 2000" give -1.
int parseStatusLine(std::string_view line) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return -1;
    std::string_view rest = line.substr(blank + 1);
    int code = 0, digits = 0;
    while (digits < int(rest.size()) && rest[size_t(digits)] >= '0' && rest[size_t(digits)] <= '9' && digits < 3) {
        code = code * 10 + (rest[size_t(digits)] - '0');
        ++digits;
    }
    if (digits != 3 || (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r')) return -1;
    return code;
}

// Example: "Text/HTML; charset=\"UTF-8\"" gives mediaType "text", only the part before the slash,
// and charset "utf-8". Parameters without '=' are skipped, and a later charset replaces an earlier
// one.
void parseContentType(std::string_view value, std::string& mediaType, std::string& charset) {
    mediaType.clear();
    charset.clear();
    size_t semicolon = value.find(';');
    std::string_view type = trim(value.substr(0, semicolon));
    mediaType = lowerText(trim(type.substr(0, type.find('/'))));
    while (semicolon != std::string_view::npos) {
        size_t start = semicolon + 1;
        semicolon = value.find(';', start);
        std::string_view parameter = value.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
        size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = trim(parameter.substr(0, equals));
        std::string_view text = trim(parameter.substr(equals + 1));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (lowerText(name) == "charset") charset = lowerText(trim(text));
    }
}

HttpResponseParser::HttpResponseParser(bool head, const HttpLimits& limits, std::string* body)
    : head_(head), limits_(limits), body_(body) {}

HttpResponseParser::Stage HttpResponseParser::stage() const {
    if (state_ == State::Status) return Stage::Status;
    if (state_ == State::Headers) return Stage::Headers;
    return Stage::Body;
}

// fail and finish both return false so that callers can return them directly; fail keeps the
// client code, finish makes the status the result.
bool HttpResponseParser::fail(int code) {
    result_ = code;
    state_ = State::Failed;
    return false;
}

bool HttpResponseParser::finish() {
    result_ = status_;
    state_ = State::Done;
    return false;
}

// Collects one line across feeds; never longer than the limit.
bool HttpResponseParser::takeLine(const char*& data, size_t& size, std::string& line, bool& complete) {
    const char* newline = static_cast<const char*>(memchr(data, '\n', size));
    size_t take = newline ? size_t(newline - data) + 1 : size;
    if (line_.size() + take > limits_.maxLineBytes + 2) return fail(HTTP_MALFORMED_RESPONSE);
    line_.append(data, take);
    data += take;
    size -= take;
    complete = newline != nullptr;
    if (complete) {
        line_.pop_back();
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        line.swap(line_);
        line_.clear();
    }
    return true;
}

// A new status line also clears the headers, which drops those of an interim 1xx answer.
bool HttpResponseParser::onStatusLine(const std::string& line) {
    int code = parseStatusLine(line);
    if (code < 0) return fail(HTTP_BAD_STATUS_LINE);
    status_ = code;
    headers_.clear();
    state_ = State::Headers;
    return true;
}

// A blank line ends the headers. The count limit is checked before each header; lines without a
// colon are skipped, names lower-cased and values trimmed.
bool HttpResponseParser::onHeaderLine(const std::string& line) {
    if (line.empty()) return startBody();
    if (headers_.count() >= limits_.maxHeaders) return fail(HTTP_MALFORMED_RESPONSE);
    size_t colon = line.find(':');
    if (colon == std::string::npos) return true;  // not a header line: ignored
    std::string name = lowerText(trim(std::string_view(line).substr(0, colon)));
    std::string value(trim(std::string_view(line).substr(colon + 1)));
    // Two different lengths leave the body's end in doubt.
    if (name == "content-length")
        if (const std::string* earlier = headers_.find(name); earlier && *earlier != value)
            return fail(HTTP_MALFORMED_RESPONSE);
    headers_.set(std::move(name), std::move(value));
    return true;
}

bool HttpResponseParser::startBody() {
    // A 1xx answer other than 101 sends the parser back to await the real status line. HEAD
    // answers, 204 and 304 end without a body; chunked wins over Content-Length; without a length
    // the body runs until close, and a zero length finishes at once.
    if (status_ >= 100 && status_ < 200 && status_ != 101) {  // interim answer: the real one follows
        state_ = State::Status;
        return true;
    }
    if (head_ || status_ == 204 || status_ == 304) return finish();
    const std::string* encoding = headers_.find("transfer-encoding");
    const std::string* length = headers_.find("content-length");
    if (encoding && findNoCase(*encoding, "chunked") != std::string_view::npos) {
        mode_ = BodyMode::Chunked;
        state_ = State::ChunkSize;
        return true;
    }
    state_ = State::Body;
    if (!length) {
        mode_ = BodyMode::UntilClose;
        return true;
    }
    uint64_t bytes;
    if (!parseDecimal(*length, bytes)) return fail(HTTP_MALFORMED_RESPONSE);
    if (bytes > limits_.maxBodyBytes) return fail(HTTP_BODY_TOO_LARGE);
    mode_ = BodyMode::Length;
    remaining_ = bytes;
    // One allocation for what is announced (within the limit): growing by doubling would
    // copy and touch the pages of the body twice over. The pages are only touched as
    // data arrives, so a server that merely claims a size costs address space for the
    // request's life; where even that is not to be had, the body grows as it comes.
    if (body_) {
        try {
            body_->reserve(body_->size() + size_t(bytes));
        } catch (const std::bad_alloc&) {
        }
    }
    return remaining_ == 0 ? finish() : true;
}

// Reads hex digits up to a ';', space or tab, ignoring any extension after them: "1A;x=y" gives
// 26. A zero size moves on to the trailers, and any other size must fit in what is left of
// maxBodyBytes.
bool HttpResponseParser::onChunkSizeLine(const std::string& line) {
    uint64_t size = 0;
    size_t digits = 0;
    for (char c : line) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) {
            if (c == ';' || c == ' ' || c == '\t') break;
            return fail(HTTP_MALFORMED_RESPONSE);
        }
        if (++digits > 15) return fail(HTTP_MALFORMED_RESPONSE);  // would leave 60 bits
        size = size * 16 + uint64_t(v);
    }
    if (digits == 0) return fail(HTTP_MALFORMED_RESPONSE);
    if (size == 0) {
        state_ = State::Trailers;
        return true;
    }
    if (size > limits_.maxBodyBytes - bodyBytes_) return fail(HTTP_BODY_TOO_LARGE);
    remaining_ = size;
    state_ = State::ChunkData;
    return true;
}

// Checked against the limit before appending; bodyBytes_ grows even when no body string was given,
// so the limit holds either way.
bool HttpResponseParser::appendBody(const char* data, size_t size) {
    if (size > limits_.maxBodyBytes - bodyBytes_) return fail(HTTP_BODY_TOO_LARGE);
    if (body_) body_->append(data, size);
    bodyBytes_ += size;
    return true;
}

// Runs while input remains and parsing has not ended. A partial line returns true to await more
// input; false comes back once parsing has ended, successfully or not. The line handlers' return
// values are not used: their state changes steer the loop.
bool HttpResponseParser::feed(const char* data, size_t size) {
    std::string line;
    while (size > 0 && !done()) {
        bool complete = false;
        switch (state_) {
        case State::Status:
        case State::Headers:
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailers:
            if (!takeLine(data, size, line, complete)) return false;
            if (!complete) return true;
            if (state_ == State::Status) onStatusLine(line);
            else if (state_ == State::Headers) onHeaderLine(line);
            else if (state_ == State::ChunkSize) onChunkSizeLine(line);
            else if (state_ == State::ChunkEnd) line.empty() ? (void)(state_ = State::ChunkSize) : (void)fail(HTTP_MALFORMED_RESPONSE);
            else if (line.empty()) finish();
            else if (++trailerLines_ > limits_.maxHeaders) fail(HTTP_MALFORMED_RESPONSE);
            break;
        case State::Body:
            if (mode_ == BodyMode::UntilClose) {
                if (!appendBody(data, size)) return false;
                size = 0;
            } else {
                // A length-delimited body takes at most remaining_; once finish() is called the
                // loop stops, so bytes past the announced end are never appended.
                size_t take = size_t(std::min<uint64_t>(remaining_, size));
                if (!appendBody(data, take)) return false;
                data += take;
                size -= take;
                remaining_ -= take;
                if (remaining_ == 0) finish();
            }
            break;
        case State::ChunkData: {
            size_t take = size_t(std::min<uint64_t>(remaining_, size));
            if (!appendBody(data, take)) return false;
            data += take;
            size -= take;
            remaining_ -= take;
            // A chunk's data is followed by its CRLF, which ChunkEnd expects as an empty line, and
            // then by the next size line.
            if (remaining_ == 0) state_ = State::ChunkEnd;
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    return !done();
}

// The peer closing completes only an until-close body; in any other unfinished state it ends as
// HTTP_CONNECTION_CLOSED.
void HttpResponseParser::closed() {
    if (done()) return;
    if (state_ == State::Body && mode_ == BodyMode::UntilClose) {
        finish();
        return;
    }
    fail(HTTP_CONNECTION_CLOSED);
}
