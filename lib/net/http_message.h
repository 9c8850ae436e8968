#pragma once
// HTTP/1.1 messages of the client: the request text, the multipart form, and a response
// parser that takes the bytes as they arrive and bounds every part of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/hash_list.h"

// Request flags.
enum : unsigned {
    HTTP_POST = 0x1,
    HTTP_NO_FOLLOW_302_303_307 = 0x2,
    HTTP_NO_FOLLOW_301_308 = 0x4,
    HTTP_NO_DEFAULT_PROXY = 0x10,
    HTTP_HEAD = 0x20,
    HTTP_REPORT_URL = 0x40,
};

// The client's own result codes (below them: the server's status code).
enum : int {
    HTTP_BAD_STATUS_LINE = 1002,   // the status line has no blank (or no number after it)
    HTTP_EMPTY_PATH = 1004,
    HTTP_NO_CONNECTION = 1005,
    HTTP_TIMEOUT = 1006,           // a wait timed out or was cancelled
    HTTP_NO_SOCKET = 1009,
    HTTP_SEND_FAILED = 1012,
    // Codes of our own for answers the client will not take.
    HTTP_MALFORMED_RESPONSE = 1013,   // line too long, too many headers, bad length or chunk size
    HTTP_BODY_TOO_LARGE = 1014,       // over the caller's limit
    HTTP_CONNECTION_CLOSED = 1015,    // closed before the announced end of the body
    HTTP_SECURE_UNSUPPORTED = 1016,   // https through the library's own client
};

constexpr const char* kUserAgent = "Marrowkit 14.2";

struct HttpLimits {
    size_t maxLineBytes = 64 * 1024;            // status and header lines, chunk-size lines
    int maxHeaders = 200;
    uint64_t maxBodyBytes = 64ull * 1024 * 1024;   // the engine's answers are small; downloads set more
};

// The request's bytes: request line, Host, User-Agent unless the extra headers carry
// one, the extra headers and the blank line. Extra headers that already end the header
// block (a POST with its body) are sent as they are.
std::string buildHttpRequest(unsigned flags, std::string_view path, std::string_view host, std::string_view extraHeaders);
// Extra headers and body of a multipart form post (boundary AaB03x).
std::string multipartForm(const std::vector<std::pair<std::string, std::string>>& fields);
// The header lines of a POST's extra headers without its body and the lines that
// describe the body, for a redirect that turns the POST into a GET.
std::string headersWithoutBody(std::string_view extraHeaders);

// The status code of a status line, or -1 when it has no blank and number after it.
int parseStatusLine(std::string_view line);

// media type ("text") and charset ("utf-8") of a content-type value, lower-cased.
void parseContentType(std::string_view value, std::string& mediaType, std::string& charset);

using HttpHeaders = List<Bucket<std::string, std::string>>;

class HttpResponseParser {
public:
    HttpResponseParser(bool head, const HttpLimits& limits, std::string* body);

    // Takes the next bytes; false once the response is complete or failed (result()).
    bool feed(const char* data, size_t size);
    // The connection closed: ends a body read to the end, fails anything else.
    void closed();

    bool done() const { return state_ == State::Done || state_ == State::Failed; }
    bool headersDone() const { return state_ >= State::Body; }
    // The status code when done, or one of the client's codes.
    int result() const { return result_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    uint64_t bodyBytes() const { return bodyBytes_; }
    // Which wait the parser is in, for the progress texts.
    enum class Stage { Status, Headers, Body };
    Stage stage() const;

private:
    enum class State { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };
    bool takeLine(const char*& data, size_t& size, std::string& line, bool& complete);
    bool onStatusLine(const std::string& line);
    bool onHeaderLine(const std::string& line);
    bool startBody();
    bool onChunkSizeLine(const std::string& line);
    bool appendBody(const char* data, size_t size);
    bool fail(int code);
    bool finish();

    bool head_;
    HttpLimits limits_;
    std::string* body_;
    State state_ = State::Status;
    std::string line_;
    int result_ = 0;
    int status_ = 0;
    HttpHeaders headers_{20};
    enum class BodyMode { Length, Chunked, UntilClose } mode_ = BodyMode::UntilClose;
    uint64_t remaining_ = 0;
    uint64_t bodyBytes_ = 0;
    int trailerLines_ = 0;
};
