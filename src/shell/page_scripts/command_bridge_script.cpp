#include "shell/page_scripts/command_bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "base/text/template_text.hpp"

namespace zelqa::shell {

namespace {

// The page side: one frozen object with one function. The key, the captured postMessage and the
// document address live only in the closure, out of reach of page scripts.
constexpr std::string_view BRIDGE_SCRIPT_TEMPLATE = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  if (!channel || typeof channel.postMessage !== 'function') return;
  if (Object.prototype.hasOwnProperty.call(window, '__ZELQA_IPC__')) return;
  var post = channel.postMessage.bind(channel);
  var key = @KEY@;
  var documentUrl = String(window.location.href);
  var PromiseCtor = Promise;
  var parse = JSON.parse;
  var toText = String;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var apply = Reflect.apply;
  var promiseThen = Promise.prototype.then;

  function unpack(reply, resolve, reject) {
    var envelope;
    try {
      envelope = typeof reply === 'string' ? parse(reply) : reply;
    } catch (error) {
      reject('invalid reply from the native side');
      return;
    }
    if (envelope && envelope.ok === true) resolve(envelope.value);
    else if (envelope && envelope.ok === false) reject(envelope.error);
    else reject('invalid reply from the native side');
  }

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message = {
        key: key,
        command: toText(command),
        args: args === undefined || args === null ? {} : args,
        url: documentUrl
      };
      var pending = post(message);
      if (!pending || typeof pending.then !== 'function') {
        reject('the native side gave no reply');
        return;
      }
      apply(promiseThen, pending, [
        function (reply) { unpack(reply, resolve, reject); },
        function (error) { reject(error && error.message !== undefined ? toText(error.message) : toText(error)); }
      ]);
    });
  }

  defineProperty(window, '__ZELQA_IPC__', {
    value: freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

} // namespace

std::string command_bridge_script(const std::string& invoke_key) {
    // The key is quoted as a JS string; a key is ASCII, and anything else would be replaced, not
    // thrown.
    const std::string key_literal =
        nlohmann::json(invoke_key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return base::fill_template(BRIDGE_SCRIPT_TEMPLATE,
                               {{"@HANDLER@", COMMAND_MESSAGE_HANDLER}, {"@KEY@", key_literal}});
}

} // namespace zelqa::shell
