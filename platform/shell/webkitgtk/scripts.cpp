/*
 * Builds the page API by splicing one document's secret between two fixed halves of JavaScript.
 * The script defines window.__VELUNDAR__ with invoke, listen, emit and emitTo, which post {secret,
 * cmd, args} through the message handler and parse the JSON text that comes back. Its hidden
 * __dispatch hands events to registered listeners, but only when called with the same secret. In a
 * frame other than the top one, or without the message handler, the script defines nothing.
 */
#include "scripts.hpp"

namespace platform::shell::webkitgtk {
namespace {

// The secret stays inside this closure; the page sees only the functions. The message handler
// and JSON are taken before any page script runs, so a page cannot swap them under us.
constexpr std::string_view kApiHead = R"JS((function () {
  'use strict';
  var secret = ')JS";

// The head opens a single-quoted JavaScript string and this tail closes it, so the secret must
// hold no quote, backslash or line break; lowercase hex, as fresh_secret gives, has none. Listener
// ids start at 1. A listener that throws is rethrown from setTimeout, so the other listeners still
// run.
constexpr std::string_view kApiTail = R"JS(';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.velundar;
  if (!channel || window !== window.top) return;
  var send = channel.postMessage.bind(channel);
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
      reply = send({ secret: secret, cmd: cmd, args: args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return reply.then(function (text) {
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

  function dispatch(s, event, payloadJson) {
    if (s !== secret) return;
    var payload = parse(payloadJson);
    listeners.forEach(function (l, id) {
      if (l.event !== event) return;
      try {
        l.handler({ event: event, id: id, payload: payload });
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
  Object.defineProperty(api, '__dispatch', { value: dispatch });
  Object.defineProperty(window, '__VELUNDAR__', { value: api });
})();
)JS";


}  // namespace

std::string shell_api_script(std::string_view secret) {
  std::string s;
  // Reserving the exact length lets the three appends share one allocation.
  s.reserve(kApiHead.size() + secret.size() + kApiTail.size());
  s.append(kApiHead).append(secret).append(kApiTail);
  return s;
}

}  // namespace platform::shell::webkitgtk
