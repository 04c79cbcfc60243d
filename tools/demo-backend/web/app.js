// Demo web interface: shows which menu action arrived and offers one button per
// shell command. Every answer is also sent to the backend's record.
(function () {
  'use strict';

  function record(data) {
    return fetch('/demo/record', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(data)
    }).catch(function () {});
  }

  // Each shell command with example arguments. relaunch_app ends the shell.
  var commands = [
    ['read_text_file', { path: '/etc/hostname' }],
    ['write_text_file', { path: '/tmp/ostrane-demo.txt', content: 'Bonjour' }],
    ['set_app_language', { language: 'en' }],
    ['get_app_language', {}],
    ['get_security_token', {}],
    ['get_pending_authorizations', {}],
    ['resolve_authorization', { clientId: 'demo-client-1', authorized: true, remember: false }],
    ['get_api_access_config', {}],
    ['set_api_access_mode', { mode: 'authorized_only' }],
    ['revoke_api_client', { clientId: 'demo-client-1' }],
    ['is_dev_mode', {}],
    ['list_known_editions', {}],
    ['switch_edition', { editionId: 'ostrane' }],
    ['current_edition_info', {}],
    ['relaunch_app', {}]
  ];

  function invoke(name, args) {
    var answer = document.getElementById('answer');
    var bridge = window.__OSTRANE__;
    if (!bridge || typeof bridge.invoke !== 'function') {
      answer.textContent = name + ': no shell bridge in this page';
      return Promise.resolve();
    }
    return Promise.resolve()
      .then(function () { return bridge.invoke(name, args); })
      .then(function (value) {
        answer.textContent = name + ' → ' + JSON.stringify(value, null, 2);
        return record({ kind: 'command', command: name, args: args, ok: true, value: value === undefined ? null : value });
      }, function (error) {
        var text = error instanceof Error ? error.message : String(error);
        answer.textContent = name + ' ✗ ' + text;
        return record({ kind: 'command', command: name, args: args, ok: false, error: text });
      });
  }
  window.demoInvoke = invoke;

  // The page API beside the commands: one example per group, called through the
  // namespaces of the bridge object with positional parameters.
  var demoFile = '/tmp/ostrane-demo-api.txt';
  var apiExamples = [
    ['dialog.open', [{ title: 'Open a table', filters: [{ name: 'Tables', extensions: ['csv', 'tsv'] }] }]],
    ['dialog.save', [{ title: 'Save the table', defaultPath: '/tmp/table.csv' }]],
    ['dialog.message', ['Analysis finished.', { title: 'Ostrane' }]],
    ['dialog.ask', ['Keep the results?', { title: 'Ostrane' }]],
    ['dialog.confirm', ['Discard the changes?', { title: 'Ostrane', kind: 'warning' }]],
    ['fs.writeTextFile', [demoFile, 'Bonjour']],
    ['fs.readTextFile', [demoFile]],
    ['fs.exists', [demoFile]],
    ['fs.readDir', ['/tmp']],
    ['shell.open', ['https://example.org/help']],
    ['notification.requestPermission', []],
    ['notification.sendNotification', [{ title: 'Ostrane', body: 'Analysis finished.' }]],
    ['window.create', ['demo-help', { url: 'http://localhost:8001/', title: 'Ostrane help', width: 640, height: 480 }]],
    ['window.setTitle', ['demo-help', 'Ostrane help (renamed)']],
    ['window.close', ['demo-help']]
  ];

  function callApi(op, params) {
    var bridge = window.__OSTRANE__;
    var dot = op.indexOf('.');
    var group = bridge && bridge[op.slice(0, dot)];
    var fn = group && group[op.slice(dot + 1)];
    if (typeof fn !== 'function') return Promise.reject('no page API ' + op + ' in this page');
    return Promise.resolve().then(function () { return fn.apply(null, params); });
  }

  function apiRecord(op, params, ok, result) {
    var entry = { kind: 'api', href: window.location.href, op: op, params: params, ok: ok };
    if (ok) entry.value = result === undefined ? null : result; else entry.error = String(result);
    return entry;
  }

  function demoApi(op, params) {
    var answer = document.getElementById('answer');
    return callApi(op, params).then(function (value) {
      answer.textContent = op + ' → ' + JSON.stringify(value, null, 2);
      return record(apiRecord(op, params, true, value));
    }, function (error) {
      answer.textContent = op + ' ✗ ' + String(error);
      return record(apiRecord(op, params, false, error));
    });
  }
  window.demoApi = demoApi;

  // API probe, for the end-to-end tests: "?api=<JSON list of [operation,
  // [parameters]]>" calls each in turn on load, records each answer, then
  // records "api-done".
  function apiProbe() {
    var list;
    try { list = JSON.parse(new URLSearchParams(window.location.search).get('api') || 'null'); } catch (e) { list = null; }
    if (!Array.isArray(list)) return;
    list.reduce(function (previous, entry) {
      return previous.then(function () {
        return callApi(entry[0], entry[1] || []).then(function (value) {
          return record(apiRecord(entry[0], entry[1], true, value));
        }, function (error) {
          return record(apiRecord(entry[0], entry[1], false, error));
        });
      });
    }, Promise.resolve()).then(function () { return record({ kind: 'api-done', href: window.location.href }); });
  }

  document.addEventListener('DOMContentLoaded', function () {
    var apiPanel = document.getElementById('page-api');
    if (apiPanel) {
      apiExamples.forEach(function (entry) {
        var button = document.createElement('button');
        button.type = 'button';
        button.id = 'api-' + entry[0].replace('.', '-');
        button.textContent = entry[0];
        button.title = JSON.stringify(entry[1]);
        button.addEventListener('click', function () { demoApi(entry[0], entry[1]); });
        apiPanel.appendChild(button);
      });
    }
    apiProbe();
  });

  // Probe mode, for the shell's end-to-end tests: "?probe=<command>" invokes the
  // command once on load ("?probe=all": every command but the relaunch) and
  // records each answer with the page's own address; "&next=<url>" then goes on
  // to that address (another host, say), which runs its own probe there.
  function probeOne(name, args) {
    var bridge = window.__OSTRANE__;
    if (!bridge) return record({ kind: 'probe', href: window.location.href, command: name, bridge: false });
    return bridge.invoke(name, args).then(function (value) {
      return record({ kind: 'probe', href: window.location.href, command: name, args: args, ok: true,
                      value: value === undefined ? null : value });
    }, function (error) {
      return record({ kind: 'probe', href: window.location.href, command: name, args: args, ok: false,
                      error: String(error) });
    });
  }

  function probe() {
    var params = new URLSearchParams(window.location.search);
    var name = params.get('probe');
    if (!name) return;
    var args = {};
    try { args = JSON.parse(params.get('args') || '{}'); } catch (e) { args = {}; }
    var done;
    if (name === 'all') {
      // Every command but the relaunch, one after the other; "&dir=<folder>" puts
      // the file commands' files there (read: in.txt, write: out.txt).
      var dir = params.get('dir');
      done = commands.filter(function (entry) { return entry[0] !== 'relaunch_app'; })
        .reduce(function (previous, entry) {
          var args = entry[1];
          if (dir && entry[0] === 'read_text_file') args = { path: dir + '/in.txt' };
          if (dir && entry[0] === 'write_text_file') args = { path: dir + '/out.txt', content: args.content };
          return previous.then(function () { return probeOne(entry[0], args); });
        }, Promise.resolve())
        .then(function () { return record({ kind: 'probe-done' }); });
    } else {
      done = probeOne(name, args);
    }
    var next = params.get('next');
    if (next) done.then(function () { window.location.replace(next); });
  }

  // Frame mode, for the tests of the bridge's defence: "?frame=<url>" embeds that
  // address in an iframe; a page loaded there with "?attack=<command>&args=<json>"
  // tries to reach the shell's message channel directly (a hand-made message has
  // no view secret) and through the parent page's bridge object, and records what
  // happened to each attempt.
  function frame() {
    var url = new URLSearchParams(window.location.search).get('frame');
    if (!url) return;
    var iframe = document.createElement('iframe');
    iframe.src = url;
    iframe.width = '400';
    iframe.height = '100';
    document.body.appendChild(iframe);
  }

  function attack() {
    var params = new URLSearchParams(window.location.search);
    var name = params.get('attack');
    if (!name) return;
    var args = {};
    try { args = JSON.parse(params.get('args') || '{}'); } catch (e) { args = {}; }
    var outcome = { kind: 'attack', href: window.location.href, command: name, inFrame: window.top !== window };
    try {
      var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ostrane;
      outcome.channel = !!channel;
      if (channel) {
        channel.postMessage(JSON.stringify({ kind: 'invoke', id: 1, name: name, args: args }));
        outcome.posted = true;
      }
    } catch (e) {
      outcome.postError = String(e);
    }
    outcome.ownBridge = !!window.__OSTRANE__;
    var viaParent;
    try {
      viaParent = window.parent.__OSTRANE__.invoke(name, args);
      outcome.parentBridge = true;
    } catch (e) {
      outcome.parentError = String(e);
    }
    Promise.resolve(viaParent).then(function (value) {
      if (viaParent) outcome.parentAnswer = value === undefined ? null : value;
    }, function (error) {
      outcome.parentRefused = String(error);
    }).then(function () { return record(outcome); });
  }

  // Round-trip mode, for the benchmarks: "?roundtrips=N" invokes is_dev_mode N
  // times, each call once the previous one has answered, then records
  // "roundtrips-done". It starts a second after the page has loaded, once the
  // hand-over has settled. The times are taken by the shell, natively.
  function roundTrips() {
    var count = parseInt(new URLSearchParams(window.location.search).get('roundtrips') || '0', 10);
    var bridge = window.__OSTRANE__;
    if (!(count > 0) || !bridge) return;
    var done = 0;
    function next() {
      if (done === count) return record({ kind: 'roundtrips-done', count: count });
      done += 1;
      return bridge.invoke('is_dev_mode', {}).then(next, next);
    }
    window.addEventListener('load', function () { setTimeout(next, 1000); });
  }

  document.addEventListener('DOMContentLoaded', function () {
    roundTrips();
    frame();
    attack();
    var panel = document.getElementById('commands');
    commands.forEach(function (entry) {
      var button = document.createElement('button');
      button.type = 'button';
      button.id = 'cmd-' + entry[0];
      button.textContent = entry[0];
      button.title = JSON.stringify(entry[1]);
      button.addEventListener('click', function () { invoke(entry[0], entry[1]); });
      panel.appendChild(button);
    });
    document.getElementById('bridge-state').textContent =
      window.__OSTRANE__ ? 'Shell bridge present.' : 'No shell bridge: open this page in the shell.';
    probe();
  });
})();
