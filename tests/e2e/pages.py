"""Pages the e2e server hands out."""

COMMON = r"""
var V = window.__VELUNDAR__;
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
// Polls until done() holds or ms have passed; tells which.
async function until(done, ms) {
  for (var waited = 0; !done() && waited < ms; waited += 50) await sleep(50);
  return done();
}
function settle(p, ms) {
  return Promise.race([
    Promise.resolve(p).then(function (v) { return { ok: true, value: v }; },
                            function (e) { return { ok: false, error: String(e) }; }),
    sleep(ms).then(function () { return { ok: false, error: 'no answer' }; })]);
}
function call(cmd, args) {
  if (!V) return Promise.resolve({ ok: false, error: 'no api' });
  return settle(V.invoke(cmd, args), 3000);
}
function report(out) {
  return fetch('/report', { method: 'POST', body: JSON.stringify(out) });
}
"""

TEST_PAGE = r"""<!doctype html><meta charset="utf-8"><title>E2E test sayfası</title>
<body style="margin:0;font:22px sans-serif;background:#fef3c7;color:#111">
<h1 style="margin:16px">E2E test sayfası</h1><pre id="out" style="margin:16px;white-space:pre-wrap"></pre>
<script>""" + COMMON + r"""
(async function () {
  var plan = location.pathname;
  var out = { href: location.href, api: typeof V, keys: V ? Object.keys(V) : [] };
  out.client_info = await call('client_info');
  // Key order must survive every trip, not just a lucky one.
  out.client_info_orders = [];
  for (var i = 0; V && i < 20; i++) {
    var again = await call('client_info');
    out.client_info_orders.push(again.ok ? Object.keys(again.value).join(',') : again.error);
  }
  out.nosuch = await call('nosuch');
  if (plan.indexOf('/tam/') >= 0) {
    out.app_name = await call('app.name');
    out.shell_version = await call('app.shell_version');
    out.bundle_type = await call('app.bundle_type');
    out.menu_new = await call('menu.new');
    out.restart = await call('process.restart');
    out.updater_check = await settle(V.updater.check(), 3000);
    out.title = await call('window.title');
    out.process_keys = Object.keys(V.process);
    // Without the secret a message goes nowhere, even from the top document.
    out.forged = await settle(window.webkit.messageHandlers.velundar.postMessage(
        { secret: '0'.repeat(64), cmd: 'toggle_fullscreen', args: {} }), 1500);
    out.fs_before = await call('window.is_fullscreen');
    // The window manager resizes the window some time after the switch: wait for it, within limits.
    out.fs1 = await call('toggle_fullscreen');
    await until(function () { return innerWidth === screen.width && innerHeight === screen.height; }, 5000);
    out.fs_query1 = await call('window.is_fullscreen');
    out.size1 = [innerWidth, innerHeight, screen.width, screen.height];
    out.fs2 = await call('toggle_fullscreen');
    await until(function () { return innerHeight < screen.height; }, 5000);
    out.fs_query2 = await call('window.is_fullscreen');
    out.size2 = [innerWidth, innerHeight, screen.width, screen.height];

    var got = [];
    var unlisten = await V.listen('yerel-olay', function (e) { got.push(e.payload); });
    out.emit = await settle(V.emit('yerel-olay', { a: 1, t: 'ğüşıöç' }), 3000);
    await sleep(400);
    out.own_event = got.slice();
    await unlisten();
    await V.emit('yerel-olay', { a: 2 });
    await sleep(400);
    out.after_unlisten = got.length;

    var frame = document.createElement('iframe');
    frame.src = 'http://127.0.0.2/inner';
    frame.style = 'width:600px;height:120px';
    document.body.appendChild(frame);
    await sleep(3000);
    out.fs_after_frame = await call('window.is_fullscreen');
  }
  if (plan.indexOf('/aktar/') >= 0) {
    // The stand-in export hangs for a few seconds; client_info must not wait for it.
    var started = performance.now(), exportMs = null;
    var exported = settle(V.invoke('samba_export', { connection: ' SambaPOS5 ' }), 30000)
      .then(function (r) { exportMs = performance.now() - started; return r; });
    await sleep(300);
    var asked = performance.now();
    out.info_during_export = await call('client_info');
    out.info_ms = performance.now() - asked;
    out.export_pending_at_info = exportMs === null;
    out.export = await exported;
    out.export_ms = exportMs;
  }
  if (plan.indexOf('/olay/') >= 0) {
    var seen = [];
    await V.listen('guncelleme-hazir', function (e) { seen.push(e); });
    for (var i = 0; i < 50 && seen.length < 2; ++i) await sleep(100);
    out.native_events = seen;
  }
  document.getElementById('out').textContent = JSON.stringify(out, null, 1);
  await report(out);
})();
</script>
"""

INNER_PAGE = r"""<!doctype html><meta charset="utf-8"><title>inner</title>
<body style="background:#fecaca;font:16px sans-serif">başka köken
<script>""" + COMMON + r"""
(async function () {
  var out = { inner: true, href: location.href, api: typeof V };
  try { out.top_api = typeof window.top.__VELUNDAR__; } catch (e) { out.top_api = 'blocked ' + e.name; }
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velundar;
  out.handler = typeof h;
  if (h) {
    out.post = await settle(h.postMessage({ secret: 'f'.repeat(64), cmd: 'toggle_fullscreen', args: {} }), 1500);
    out.post_no_secret = await settle(h.postMessage({ cmd: 'toggle_fullscreen', args: {} }), 1500);
  }
  await report(out);
})();
</script>
"""

# A remote page the capability does not allow, trying to pass for the local origin. It reports
# its attempts, then tries to navigate the window to the local origin and, if it is still there
# afterwards, goes on to "/kacis/son", which reports once more.
ESCAPE_PAGE = r"""<!doctype html><meta charset="utf-8"><title>kaçış</title>
<body style="margin:0;font:22px sans-serif;background:#fef3c7;color:#111">kaçış denemesi
<script>""" + COMMON + r"""
function reach(f) {
  try { return f(); } catch (e) { return 'blocked ' + e.name; }
}
(async function () {
  var out = { phase: location.pathname, href: location.href, api: typeof V };
  out.client_info = await call('client_info');
  if (location.pathname !== '/kacis/giris') { await report(out); return; }

  out.attempts = {};
  for (var kind of ['pushState', 'replaceState']) {
    var r = { threw: null };
    try { history[kind]({}, '', 'velundar://localhost/' + kind); } catch (e) { r.threw = e.name; }
    r.href = location.href;
    r.client_info = await call('client_info');
    out.attempts[kind] = r;
  }

  var frame = document.createElement('iframe');
  var loads = 0;
  frame.onload = function () { ++loads; };
  frame.src = 'velundar://localhost/';
  document.body.appendChild(frame);
  // A frame the page may load into exists as soon as the element is in the document.
  var f = { frame_at_once: frame.contentWindow !== null };
  f.loaded = await until(function () { return loads > 0; }, 3000);
  f.frame = frame.contentWindow !== null;
  f.api = reach(function () { return typeof frame.contentWindow.__VELUNDAR__; });
  f.client_info = await call('client_info');
  out.attempts.iframe = f;

  // Leaving for the local page would end this script; pagehide tells the server first.
  var leaving = function () {
    navigator.sendBeacon('/report', JSON.stringify({ phase: 'left', href: location.href }));
  };
  addEventListener('pagehide', leaving);
  location.href = 'velundar://localhost/';
  var left = false;
  addEventListener('pagehide', function () { left = true; });
  await until(function () { return left; }, 3000);
  var n = { href: location.href, client_info: await call('client_info') };
  out.attempts.navigation = n;
  removeEventListener('pagehide', leaving);
  await report(out);
  location.href = '/kacis/son';
})();
</script>
"""

# The update cases' login page: reports once its listener is in place, waits for the server's
# go-ahead (the test publishes a newer version first), then asks for the update and installs it.
UPDATE_PAGE = r"""<!doctype html><meta charset="utf-8"><title>güncelleme</title>
<body style="margin:0;font:22px sans-serif;background:#dcfce7;color:#111">güncelleme
<script>""" + COMMON + r"""
(async function () {
  var out = { phase: 'ready', href: location.href, api: typeof V, events: [] };
  await V.listen('guncelleme-hazir', function (e) { out.events.push(e.payload); });
  await report(out);
  if (location.pathname !== '/giris') return;
  while ((await (await fetch('/devam', { cache: 'no-store' })).text()) !== 'evet') await sleep(100);
  out.phase = 'checked';
  out.check = await settle(V.invoke('check_update', {}), 30000);
  await until(function () { return out.events.length > 0; }, 5000);
  await report(out);
  // Never answered when it works: the client ends first.
  V.invoke('install_update', {}).then(
      function (v) { report({ phase: 'install-answered', value: v }); },
      function (e) { report({ phase: 'install-answered', error: String(e) }); });
})();
</script>
"""


def staying_page(title, colour, attempts):
    """A page that runs `attempts` (script that may try to take the window elsewhere), then
    reports where it is and whether its bridge still answers."""
    return (r"""<!doctype html><meta charset="utf-8"><title>""" + title + r"""</title>
<body style="font:22px sans-serif;background:""" + colour + r"""">""" + title + r"""
<script>""" + COMMON + r"""
function click(href, download) {
  var a = document.createElement('a');
  a.href = href;
  if (download) a.download = download;
  document.body.appendChild(a);
  a.click();
}
(async function () {
""" + attempts + r"""
  await sleep(2500);
  await report({ phase: 'after', href: location.href, client_info: await call('client_info') });
})();
</script>
""")


# Tries to save files: a download link, an attachment in a frame, the window sent to one.
DOWNLOAD_PAGE = staying_page("indirme", "#dbeafe", r"""
  click('/dosya.txt', 'fis.txt');
  var f = document.createElement('iframe');
  f.src = '/ek';
  document.body.appendChild(f);
  await sleep(1500);
  location.href = '/ek';
""")

# A link and a navigation to schemes the web view cannot show.
SCHEME_PAGE = staying_page("yabancı şemalar", "#dcfce7", r"""
  click('mailto:kasa@velundar.com.tr');
  await sleep(1000);
  location.href = 'bilinmeyen:sayfa';
""")

# Waits for a file to be dropped on it; says when it listens, what it heard, and where it is
# afterwards.
DROP_PAGE = r"""<!doctype html><meta charset="utf-8"><title>bırakma</title>
<body style="margin:0;height:100vh;font:22px sans-serif;background:#fce7f3">dosyayı buraya bırakın
<pre id="out"></pre>
<script>""" + COMMON + r"""
(async function () {
  var heard = [];
  await V.listen('file-drop', function (e) { heard.push(e.payload); });
  await report({ phase: 'listening' });
  await until(function () { return heard.length > 0; }, 20000);
  document.getElementById('out').textContent = JSON.stringify(heard);
  await sleep(1500);
  await report({ phase: 'after', href: location.href, heard: heard,
                 client_info: await call('client_info') });
})();
</script>
"""

# An old page that floods the view with frame navigations while the next page comes.
FLOOD_PAGE = r"""<!doctype html><meta charset="utf-8"><title>sel</title><body>sel
<script>
var n = 0;
setInterval(function () {
  for (var i = 0; i < 20; i++) {
    var f = document.createElement('iframe');
    f.src = '/ic?' + (n++);
    document.body.appendChild(f);
  }
}, 1);
setTimeout(function () { location.href = 'http://localhost/sel/son'; }, 200);
</script>
"""
