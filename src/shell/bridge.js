// The page side of the invoke channel (see bridge.h). The shell calls this
// function with the channel's token at document start.
(function (token) {
  "use strict";
  if (window.__CALVORIN__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.calvorin;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();
  var nextId = 1;

  // A text argument this long goes beside the header as it is, not escaped
  // inside it: the longest one, when its text is well formed (a lone
  // surrogate has no UTF-8 form; JSON refuses it the usual way).
  var JOINED_MIN = 65536;
  function joinedKey(args) {
    if (typeof args !== "object" || Array.isArray(args) || typeof args.toJSON === "function") return null;
    var best = null;
    Object.keys(args).forEach(function (k) {
      var v = args[k];
      if (typeof v === "string" && v.length >= JOINED_MIN && (best === null || v.length > args[best].length)) best = k;
    });
    if (best === null || typeof args[best].isWellFormed !== "function" || !args[best].isWellFormed()) return null;
    return best;
  }

  // Resolves with the JSON value of the reply, rejects with the reply's text.
  function invoke(cmd, args) {
    var message;
    try {
      var a = args === undefined || args === null ? {} : args;
      var joined = joinedKey(a);
      if (joined === null) {
        message = JSON.stringify({ cmd: String(cmd), token: token, args: a });
      } else {
        var rest = {};
        Object.keys(a).forEach(function (k) { if (k !== joined) rest[k] = a[k]; });
        message = [JSON.stringify({ cmd: String(cmd), token: token, args: rest, raw: joined }), a[joined]];
      }
    } catch (e) {
      return Promise.reject("Arguments illisibles pour " + String(cmd) + " : " + String(e && e.message || e));
    }
    return post(message).then(function (raw) {
      var reply = JSON.parse(raw);
      if (reply.ok) return reply.value === undefined ? null : reply.value;
      throw reply.error;
    }, function (e) {
      throw typeof e === "string" ? e : String(e && e.message || e);
    });
  }

  // The callback receives { event, payload }; the result stops listening.
  function listen(event, callback) {
    var name = String(event);
    var id = nextId++;
    var set = listeners.get(name);
    if (!set) { set = new Map(); listeners.set(name, set); }
    set.set(id, callback);
    invoke("plugin:event|listen", { event: name, handler: id }).catch(function () {});
    return function unlisten() {
      if (set.delete(id)) invoke("plugin:event|unlisten", { event: name, eventId: id }).catch(function () {});
    };
  }

  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.values()).forEach(function (cb) {
      try { cb({ event: event, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  Object.defineProperty(window, "__CALVORIN__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __emit: emit }),
    writable: false, configurable: false, enumerable: false
  });
})

