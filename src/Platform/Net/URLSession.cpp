/*
 * Performs blocking HTTPS requests with libcurl, one easy handle per call. The send overloads and
 * the coroutine data() all end in perform, which sets the options and lets curl call onHeader,
 * onBody and onProgress on one Transfer; the outcome is a response or a thrown NetError. Jobs and
 * transfers are counted in a process-wide Activity. At exit, finishTransfers waits for that count
 * to drop, then tells the remaining transfers to abort.
 */
#include "Platform/Net/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <unistd.h>

#include "Platform/Concurrency/WorkerPool.h"

namespace platform {
namespace {

// What the network layer is doing, counted so that the end of the process can wait for it:
// the jobs of the network threads and every transfer in progress on any thread.
struct Activity {
  // Guards busy. The aborting flag is atomic instead, because progress callbacks read it without
  // the lock.
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t busy = 0;
  // Set when the exit grace is over: running transfers stop and no new one starts.
  std::atomic<bool> aborting{false};

  void enter() {
    std::lock_guard lock(mutex);
    ++busy;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--busy == 0) idle.notify_all();
  }
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline, std::size_t own) {
    std::unique_lock lock(mutex);
    // Returns at once if the count is already low enough; at the deadline it returns whether the
    // condition holds by then.
    return idle.wait_until(lock, deadline, [&] { return busy <= own; });
  }
};

Activity& activity() {
  static auto* state = new Activity();  // never destroyed: used by the exit handler
  return *state;
}

// Blocking transfers get threads of their own, so a slow peer never holds up CPU work. The
// threads are never joined; at exit, finishTransfers waits for their jobs instead.
class NetworkThreads final : public Executor {
 public:
  void post(Job job) override {
    // Counted on the posting thread, before the job is queued, so a job still waiting for a thread
    // already counts as busy.
    activity().enter();
    pool_.post([job = std::move(job)]() mutable {
      runJobReportingFailure(job, "the network threads");
      activity().leave();
    });
  }
  bool isCurrent() const override { return pool_.isCurrent(); }

 private:
  WorkerPool pool_{8};
};

NetworkThreads& networkThreads() {
  static auto* threads = new NetworkThreads();
  return *threads;
}

pid_t initialisedIn = 0;

void finishTransfersAtExit() {
  // A forked child inherits the count but not the threads: it has nothing to wait for.
  if (::getpid() == initialisedIn) URLSession::finishTransfers(URLSession::kExitGrace);
}

// On the thread that first makes a session or starts a transfer, before any transfer runs: the
// TLS library registers its exit handler in here, and ours, registered after it, runs before it.
void ensureCurlInitialised() {
  static std::once_flag once;
  // Concurrent first callers block here until the set-up is complete, so none of them reaches curl
  // half initialised.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    initialisedIn = ::getpid();
    std::atexit(finishTransfersAtExit);
  });
}

// Counts one transfer for as long as it runs.
struct TransferInProgress {
  TransferInProgress() { activity().enter(); }
  ~TransferInProgress() { activity().leave(); }
  // A copy would call leave twice for one enter and take the unsigned count below zero.
  TransferInProgress(const TransferInProgress&) = delete;
  TransferInProgress& operator=(const TransferInProgress&) = delete;
};

// State of one perform call, shared with the curl callbacks through a raw pointer, so it must
// outlive curl_easy_perform. With a null sink, the body collects in response; otherwise it goes to
// the sink piece by piece and response.body stays empty.
struct Transfer {
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  CURL* handle = nullptr;
  const URLSession::BodySink* sink = nullptr;
  bool tooLarge = false;
  const CancellationToken* cancel = nullptr;
  HTTPURLResponse response;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  // Written as a subtraction because received + bytes could overflow; received never exceeds
  // limit, so the difference cannot wrap. With limit 100 and 90 received, 10 more bytes pass and
  // 11 are refused.
  if (bytes > transfer.limit - transfer.received) {
    // curl reports any short count as CURLE_WRITE_ERROR; this flag lets errorFor tell an oversized
    // body from a sink that refused its data.
    transfer.tooLarge = true;
    return 0;  // aborts the transfer
  }
  transfer.received += bytes;
  if (transfer.sink) {
    // The status is known before the body arrives, so the sink can treat an error page differently
    // from the content it wants.
    long status = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    return (*transfer.sink)(status, std::string_view(data, bytes)) ? bytes : 0;
  }
  transfer.response.body.append(data, bytes);
  return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  // curl passes one header line at a time without a terminating zero, so the length has to come
  // from the byte count.
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();  // a new response (after an interim one) starts over
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Only the first colon separates, so a value may contain more of them. Repeated headers are
    // each kept, in the order received.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    transfer.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return bytes;
}

// A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which errorFor turns into a
// cancelled error. The abort flag stops every transfer, the token only its own.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(context);
  if (activity().aborting.load()) return 1;
  return transfer.cancel && transfer.cancel->isCancelled() ? 1 : 0;
}

NetError errorFor(CURLcode code, const Transfer& transfer, const char* detail) {
  using Code = NetError::Code;
  std::string message = curl_easy_strerror(code);
  // The detail buffer starts zeroed, so it is empty unless curl wrote something more specific than
  // the general text.
  if (detail && *detail) message += std::string(": ") + detail;
  switch (code) {
    case CURLE_WRITE_ERROR:
      if (transfer.tooLarge) return NetError(Code::responseTooLarge, "the response is larger than allowed");
      return NetError(Code::networkFailure, message);
    // The limit can be hit in two ways: curl refuses by file size here, or onBody counts too many
    // bytes above. Both give the same error.
    case CURLE_FILESIZE_EXCEEDED:
      return NetError(Code::responseTooLarge, "the response is larger than allowed");
    case CURLE_URL_MALFORMAT:
      return NetError(Code::badURL, message);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return NetError(Code::unsupportedURL, message);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return NetError(Code::cannotConnect, message);
    case CURLE_OPERATION_TIMEDOUT:
      return NetError(Code::timedOut, message);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return NetError(Code::secureConnectionFailed, message);
    case CURLE_ABORTED_BY_CALLBACK:
      return NetError(Code::cancelled, "the request was cancelled");
    default:
      return NetError(Code::networkFailure, message);
  }
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because string_view data need not end in a zero; strncasecmp then
  // stays within both names.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Matches names without regard to case and changes the first match only: setting "content-type"
// over "Content-Type" keeps the old spelling and position.
void URLRequest::setValue(std::string_view name, std::string value) {
  for (auto& header : headers) {
    if (sameName(header.name, name)) {
      header.value = std::move(value);
      return;
    }
  }
  headers.push_back({std::string(name), std::move(value)});
}

std::optional<std::string> URLRequest::value(std::string_view name) const {
  for (const auto& header : headers) {
    if (sameName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

URLSession::URLSession() : URLSession(Configuration{}) {}
URLSession::URLSession(Configuration configuration) : configuration_(std::move(configuration)) {
  ensureCurlInitialised();
}

std::shared_ptr<URLSession> URLSession::shared() {
  static const auto session = std::make_shared<URLSession>();
  return session;
}

HTTPURLResponse URLSession::send(const URLRequest& request, const CancellationToken* cancel) const {
  return perform(request, cancel, nullptr, configuration_.maximumResponseBytes);
}

HTTPURLResponse URLSession::send(const URLRequest& request, const BodySink& sink, std::uint64_t limit,
                                 const CancellationToken* cancel) const {
  // Passing the sink's address is enough, because perform blocks until the transfer has ended.
  return perform(request, cancel, &sink, limit);
}

HTTPURLResponse URLSession::perform(const URLRequest& request, const CancellationToken* cancel, const BodySink* sink,
                                    std::uint64_t limit) const {
  ensureCurlInitialised();
  // Must come before the aborting check. A transfer that passes the check is then already counted,
  // so finishTransfers waits for it; checked first, it could slip through uncounted while the
  // count reads zero.
  const TransferInProgress counted;
  if (activity().aborting.load()) throw NetError(NetError::Code::cancelled, "the process is ending");
  if (cancel && cancel->isCancelled()) throw NetError(NetError::Code::cancelled, "the request was cancelled");
  for (const auto& header : request.headers) {
    // A line break in a header would let a value smuggle in headers of its own.
    const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    // A zero byte is refused too, since the line reaches curl as a C string and would be cut off
    // there.
    if (std::any_of(header.name.begin(), header.name.end(), bad) ||
        std::any_of(header.value.begin(), header.value.end(), bad) || header.name.empty()) {
      throw NetError(NetError::Code::badURL, "a request header holds a line break");
    }
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw NetError(NetError::Code::networkFailure, "the HTTP library could not start a transfer");
  CURL* handle = easy.get();

  Transfer transfer;
  transfer.limit = limit;
  transfer.handle = handle;
  transfer.sink = sink;
  transfer.cancel = cancel;
  char errorText[CURL_ERROR_SIZE] = {};

  // At least 1 ms, because curl reads 0 as no timeout at all. A timeout of 30000 with scale 2
  // gives 60000, and the cap of one day, 86,400,000 ms, fits even a 32-bit long.
  const double scaled = std::max(1.0, static_cast<double>(request.timeout.count()) * configuration_.timeoutScale);
  const long timeoutMs = static_cast<long>(std::min(scaled, 24.0 * 3600 * 1000));

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL, reported as unsupportedURL.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect comes back to the caller as an ordinary 3xx response with its headers.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name; the option above checks its chain of trust.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (configuration_.trustedCertificates) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, configuration_.trustedCertificates->c_str());
    // Clears the default certificate directory, so the configured file takes the place of the
    // defaults instead of adding to them.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  // Keeps curl from using signals for its timeouts, which would not suit a process that runs
  // transfers on several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
  // The overall timeout includes connecting; setting this one as well keeps curl's own connect
  // default from ending a longer request early.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  // curl_off_t is signed, so a limit of UINT64_MAX would turn into -1 without the cap. curl takes
  // 0 as unlimited, but onBody still refuses the first byte then.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::uint64_t>(transfer.limit, INT64_MAX)));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  // curl calls the progress function only when progress is switched on; without this, neither
  // cancellation nor the exit abort would reach a running transfer.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // Asks for no compression and leaves the body undecoded, so the limit and the sink work on the
  // bytes as sent.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);

  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body contain zero bytes. curl does not copy the data, so
    // request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // Sends a length of 0 for a method that normally has a body, rather than no length at all.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
  }

  curl_slist* rawConnectTo = nullptr;
  std::unique_ptr<curl_slist, ListDeleter> connectTo;
  for (const auto& entry : configuration_.connectTo) {
    // Append returns the head of the list, the same pointer after the first entry. The owner must
    // therefore release it before reset, or reset would free the list it is about to hold. On
    // failure the earlier entries are still owned and get freed.
    curl_slist* next = curl_slist_append(rawConnectTo, entry.c_str());
    if (!next) throw NetError(NetError::Code::networkFailure, "out of memory for the connection map");
    rawConnectTo = next;
    (void)connectTo.release();
    connectTo.reset(rawConnectTo);
  }
  if (rawConnectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, rawConnectTo);

  curl_slist* rawList = nullptr;
  std::unique_ptr<curl_slist, ListDeleter> list;
  const auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(rawList, line.c_str());
    if (!next) throw NetError(NetError::Code::networkFailure, "out of memory for request headers");
    rawList = next;
    (void)list.release();
    list.reset(rawList);
  };
  for (const auto& header : request.headers) {
    // To curl, "Name:" with nothing after it means leave the header out; "Name;" sends it with an
    // empty value.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  append("Expect:");  // no 100-continue round trip
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, rawList);

  const CURLcode result = curl_easy_perform(handle);
  // Only transport failures throw; a 404 or 500 is returned as a response. A sink may already have
  // received part of the body by the time this throws.
  if (result != CURLE_OK) throw errorFor(result, transfer, errorText);
  long status = -1;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.statusCode = status > 0 ? status : -1;
  // A member of a local is not moved implicitly, so without std::move the whole body would be
  // copied.
  return std::move(transfer.response);
}

// Session and request are taken by value, so the coroutine keeps both alive across its
// suspensions, as it does the token whose address send receives.
Task<HTTPURLResponse> URLSession::data(std::shared_ptr<const URLSession> session, URLRequest request) {
  const CancellationToken token = co_await currentCancellation();
  // send blocks its thread for the whole transfer, so the coroutine moves to the network threads
  // first.
  co_await resumeOn(networkThreads());
  co_return session->send(request, &token);
}

// Returns true once no other work is left, false if some remains after both waits, which together
// last about grace plus kAbortWait. After an abort the flag stays set, so perform refuses every
// later request.
bool URLSession::finishTransfers(std::chrono::milliseconds grace) {
  auto& state = activity();
  // Called on a network thread (an exit from inside a job), that job is one that never ends here.
  const std::size_t own = networkThreads().isCurrent() ? 1 : 0;
  const auto start = std::chrono::steady_clock::now();
  if (state.waitUntilIdle(start + grace, own)) return true;
  state.aborting = true;
  // A transfer sees the abort at its next progress call, which comes at least about once a second.
  return state.waitUntilIdle(std::chrono::steady_clock::now() + kAbortWait, own);
}

}  // namespace platform
