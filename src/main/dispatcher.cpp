/*
 * Maps command names to bodies and runs each request on a WorkQueue chosen by its Shape. Inline,
 * Sync and Detached share serial_. Async and Task share workers_, sized by the hardware thread
 * count, and Blocking uses blocking_, built with 8. run builds the Call and runs the body. It then
 * turns the returned Reply, or a thrown exception, into a reply or a reject on the request's
 * responder.
 */
#include "main/dispatcher.h"

#include <thread>

namespace penlume {

void CommandTable::add(std::string name, Shape shape, CommandBody body) {
  // A second add under the same name overwrites the first.
  entries_[std::move(name)] = Entry{shape, std::move(body)};
}

const CommandTable::Entry* CommandTable::find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(const CommandTable& table, AppState& state, ShellHandle& shell)
    : table_(table), state_(state), shell_(shell), serial_(1),
      workers_(std::max(1u, std::thread::hardware_concurrency())), blocking_(8) {}

bool Dispatcher::dispatch_command(Request&& request) {
  const CommandTable::Entry* entry = table_.find(request.command);
  if (!entry) return false;
  // A std::function must be copyable, so the moved request lives in a shared_ptr until the queued
  // job has run.
  auto req = std::make_shared<Request>(std::move(request));
  auto job = [this, entry, req] { run(*entry, *req); };
  switch (entry->shape) {
    case Shape::Inline:
    case Shape::Sync:
    case Shape::Detached: serial_.post(job); break;
    case Shape::Async:
    case Shape::Task: workers_.post(job); break;
    case Shape::Blocking: blocking_.post(job); break;
  }
  return true;
}

void Dispatcher::run(const CommandTable::Entry& entry, const Request& request) {
  Call call{request, state_, shell_, Args(request)};
  std::function<void()> after;
  try {
    Reply reply = entry.body(call);
    // after is taken out before the reply is moved into the responder.
    after = std::move(reply.after);
    request.responder->reply(std::move(reply));
  } catch (const CommandError& e) {
    request.responder->reject(e.what());
  } catch (const json::exception& e) {
    request.responder->reject(e.what());
  } catch (const std::exception& e) {
    request.responder->reject(e.what());
  }
  // after runs once the page has its answer, and only on success. It sits outside the try, so its
  // exceptions are not turned into a reject.
  if (after) after();
}

}  // namespace penlume
