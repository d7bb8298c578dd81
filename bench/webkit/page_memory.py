#!/usr/bin/python3
# Opens a page built into <folder> in a WebKitGTK web view (the engine the program runs its page
# in, GStreamer decoding its audio), served from a secure custom scheme as the program serves
# its own; runs the async JavaScript function body <script> once the page has loaded, and prints
# JSON: the script's answer and the web process's resident memory (MiB) before the script, at
# its peak while the script ran, and after it; or the error, also when no answer comes in time.
#   page_memory.py <folder> <page path> <script>
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

root, page, script = sys.argv[1:4]
TIMEOUT_SECONDS = 300
TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".flac": "audio/flac"}


def serve(request):
    path = os.path.normpath(os.path.join(root, request.get_path().lstrip("/")))
    if not path.startswith(root) or not os.path.isfile(path):
        request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "not found", Gio.IOErrorEnum.NOT_FOUND))
        return
    with open(path, "rb") as file:
        data = file.read()
    response = WebKit2.URISchemeResponse.new(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)), len(data))
    response.set_content_type(TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))
    request.finish_with_response(response)


def web_processes():
    """The web processes this program started."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as file:
                status = file.read()
        except OSError:
            continue
        if status.startswith("Name:\tWebKitWebProces") and f"\nPPid:\t{os.getpid()}\n" in status:
            found.append(int(pid))
    return found


def memory(pid):
    """Resident and peak resident memory of a process, MiB."""
    with open(f"/proc/{pid}/status") as file:
        fields = dict(line.split(":", 1) for line in file.read().splitlines() if ":" in line)
    return {name: int(fields[key].split()[0]) // 1024 for name, key in (("rss", "VmRSS"), ("peak", "VmHWM"))}


context = WebKit2.WebContext.get_default()
context.register_uri_scheme("kivobench", serve)
security = context.get_security_manager()
security.register_uri_scheme_as_secure("kivobench")
security.register_uri_scheme_as_cors_enabled("kivobench")
view = WebKit2.WebView(web_context=context, website_policies=WebKit2.WebsitePolicies(autoplay=WebKit2.AutoplayPolicy.ALLOW))
window = Gtk.Window()
window.add(view)
window.show_all()
report = {}


def run_script():
    pids = web_processes()
    if len(pids) != 1:
        report["error"] = f"web processes: {pids}"
        Gtk.main_quit()
        return
    pid = pids[0]
    report["before"] = memory(pid)
    with open(f"/proc/{pid}/clear_refs", "w") as file:
        file.write("5")  # the peak counts from here

    def finished(view, result):
        try:
            report["answer"] = json.loads(view.call_async_javascript_function_finish(result).to_json(0))
        except GLib.Error as error:
            report["error"] = error.message
        report["after"] = memory(pid)
        Gtk.main_quit()

    view.call_async_javascript_function(script, -1, None, None, None, None, finished)


def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        view.call_async_javascript_function(
            "await new Promise((resolve) => { const ready = () => document.body.dataset.ready === 'true';"
            " if (ready()) return resolve(); new MutationObserver(() => ready() && resolve())"
            ".observe(document.body, { attributes: true }); });",
            -1, None, None, None, None, lambda view, result: run_script())


def give_up():
    report["error"] = f"no answer within {TIMEOUT_SECONDS} s"
    Gtk.main_quit()


view.connect("load-changed", loaded)
GLib.timeout_add_seconds(TIMEOUT_SECONDS, give_up)
view.load_uri(f"kivobench://localhost/{page}")
Gtk.main()
print(json.dumps(report))
