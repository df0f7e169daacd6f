// git-carve: split the working tree's changes into logical commits.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "driver/status_line.h"
#include "http/curl_http_client.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "text/terminal_safe.h"

int main(int argc, char** argv) {
  // A reader that goes away (`git carve | head -1`) must not stop the run
  // half way: writes then fail quietly and every commit is still made.
  std::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C, SIGTERM and SIGHUP end the run at its next step, never between
  // a commit and its message.
  carve::platform::catchInterrupts();
  const carve::platform::caughtInterrupts interrupts;
  carve::platform::returnLargeBuffersWhenFreed();
  carve::platform::systemCommandRunner runner;
  carve::platform::processEnvironment env;
  carve::http::curlClientOptions httpOptions;
  httpOptions.interrupts = &interrupts;
  carve::http::curlHttpClient http(env, httpOptions);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Everything printed passes through terminalSafe, so that text from the
  // model, git or a file name is shown and never acted on by a terminal;
  // only the status line, drawn with control sequences of its own, goes to
  // standard error as it is.
  carve::text::terminalSafeBuffer safeOut(*std::cout.rdbuf()), safeErr(*std::cerr.rdbuf());
  std::ostream out(&safeOut), err(&safeErr);
  const carve::runOptions options{
      .statusLine = carve::statusLineWanted(env, carve::platform::isTerminal(2)),
      .statusOut = &std::cerr,
      .statusColumns = [] { return carve::platform::terminalColumns(2); }};
  const carve::status done = carve::run(args, runner, env, http, interrupts, out, err, options);
  if (done) return 0;
  err << done.error().message() << '\n' << std::flush;
  // An interrupted run ends with the status a shell gives a program killed
  // by that signal.
  const int sig = interrupts.received();
  return sig != 0 ? 128 + sig : 1;
}
