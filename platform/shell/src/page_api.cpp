/*
 * Builds the script injected into every page by placing the secret and a transport expression
 * between three fixed pieces of JavaScript; page_api_secret reads the secret back out. The script
 * sets itself up only in the top-level window and only when the transport is a function. It
 * defines a non-writable API object on window with invoke, listen, emit and emitTo, plus a hidden
 * receive for events.
 */
#include "platform/shell/page_api.hpp"

namespace platform::shell {
namespace {

// The secret stays inside this closure; the page sees only the functions. The transport and
// JSON are taken before any page script runs, so a page cannot swap them under us.
constexpr std::string_view kApiHead = R"JS((function () {
  'use strict';
  var secret = ')JS";

// The secret goes between single quotes as is, and the transport follows as a JavaScript
// expression.
constexpr std::string_view kApiMiddle = R"JS(';
  var transport = )JS";

// invoke expects answers shaped like answer_text's {"ok":..,"value"|"error":..}, and receive
// expects event_text's {"secret","event","payload"}. listen registers its handler locally before
// asking the host and removes it again on refusal. A handler that throws is rethrown on a timer,
// so the other handlers still run.
constexpr std::string_view kApiTail = R"JS(;
  if (typeof transport !== 'function' || window !== window.top) return;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
    if (args === undefined || args === null) args = {};
    if (typeof args !== 'object' || Array.isArray(args))
      return Promise.reject('arguments must be an object');
    var reply;
    try {
      reply = transport(stringify({ secret: secret, cmd: cmd, args: args }));
    } catch (e) {
      return Promise.reject(String(e));
    }
    return Promise.resolve(reply).then(function (text) {
      var r;
      try { r = parse(text); } catch (e) { r = null; }
      if (r && r.ok === true) return r.value;
      throw (r && typeof r.error === 'string') ? r.error : 'invalid answer';
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    var id = nextId++;
    listeners.set(id, { event: event, handler: handler });
    return invoke('event.listen', { event: event, handler: id }).then(function () {
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke('event.unlisten', { event: event, eventId: id });
      };
    }, function (e) {
      listeners.delete(id);
      throw e;
    });
  }

  function receive(text) {
    var m;
    try { m = parse(text); } catch (e) { return; }
    if (!m || m.secret !== secret) return;
    listeners.forEach(function (l, id) {
      if (l.event !== m.event) return;
      try {
        l.handler({ event: m.event, id: id, payload: m.payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  var api = {};
  function fix(name, value) {
    Object.defineProperty(api, name, { value: value, enumerable: true });
  }
  fix('invoke', invoke);
  fix('listen', listen);
  fix('emit', function (event, payload) {
    return invoke('event.emit', { event: event, payload: payload === undefined ? null : payload });
  });
  fix('emitTo', function (target, event, payload) {
    return invoke('event.emit_to',
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  });
  Object.defineProperty(api, '__receive', { value: receive });
  Object.defineProperty(window, '__VELUNDAR__', { value: api });
})();
)JS";

}  // namespace

// Reserving the exact total length lets the five appends fill a single allocation.
std::string page_api_script(std::string_view secret, std::string_view transport) {
  std::string s;
  s.reserve(kApiHead.size() + secret.size() + kApiMiddle.size() + transport.size() +
            kApiTail.size());
  s.append(kApiHead).append(secret).append(kApiMiddle).append(transport).append(kApiTail);
  return s;
}

std::optional<std::string> page_api_secret(std::string_view script) {
  // Only a script built by page_api_script starts with the head; for any other text the result is
  // nullopt.
  if (!script.starts_with(kApiHead)) return std::nullopt;
  script.remove_prefix(kApiHead.size());
  // The secret ends at the first occurrence of the middle piece, and nullopt results when that
  // piece is absent.
  const auto end = script.find(kApiMiddle);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(script.substr(0, end));
}

}  // namespace platform::shell
