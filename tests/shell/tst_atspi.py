#!/usr/bin/python3
"""What a screen reader meets in every window of the program, read over the
accessibility bus (AT-SPI) as Orca reads it.

Starts a private X server, a private session bus and the accessibility bus on
it, tells the bus that a screen reader is running, starts the program's windows
(atspi_probe, against the platform simulator) and walks everything the program
exposes. Whatever controls the windows hold, it fails on
  - an interactive control (or an item of a tree or list) without a name,
  - two siblings with the same name (two keyword boxes both "关键词过滤",
    seven tree leaves all "其它"),
  - a table column that the table hides yet exposes (a screen reader walks it),
and on a login page that a screen reader finds empty, a login window that is
not announced as a dialog with its title, or the end of a fetch that a screen
reader is not told of.

Usage: tst_atspi.py PROBE          (the test; it fails when a tool is missing)
       tst_atspi.py --dump PROGRAM [ARGS]   (prints the tree a program exposes;
                                             with QUORBEL_ATSPI_WAIT_READY=1 it waits
                                             for the program to print "ready")
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
INTERACTIVE = {
    "push button", "toggle button", "check box", "radio button", "text", "entry", "password text",
    "combo box", "spin button", "slider", "list", "list box", "tree", "tree table", "table",
    "menu item", "check menu item", "radio menu item", "page tab",
}
# Containers whose cells are choices (each must be named and told apart); a
# table's cells are data, which may repeat.
ITEM_CONTAINERS = {"tree", "tree table", "list", "list box"}


def fail(message):
    print("tst_atspi: " + message, file=sys.stderr)
    sys.exit(1)


def missing_tools():
    needed = [LAUNCHER] + [shutil.which(t) or t for t in ("Xvfb", "dbus-run-session", "gdbus", "xprop")]
    missing = [t for t in needed if not os.path.exists(t)]
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        missing.append("python3-pyatspi")
    return missing


def outer(argv):
    missing = missing_tools()
    if missing:
        print("tst_atspi: FAIL missing: " + ", ".join(missing) + " (scripts/setup.sh installs them)")
        return 1
    private = tempfile.mkdtemp(prefix="quorbel-atspi-")
    os.chmod(private, 0o700)
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", "1280x800x24"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        display = os.read(read_end, 16).decode().strip()  # the end stays open: the server may write again
        if not display:
            fail("the X server did not start")
        env = dict(os.environ)
        env.update(DISPLAY=":" + display, XDG_RUNTIME_DIR=private, XDG_CACHE_HOME=private + "/cache",
                   HOME=private + "/home", QTWEBENGINE_DISABLE_SANDBOX="1")
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = (env.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " --disable-gpu").strip()
        for name in ("QT_QPA_PLATFORM", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        os.makedirs(env["HOME"])
        return subprocess.call(["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), "--inner"]
                               + argv, env=env, timeout=240)
    finally:
        xvfb.terminate()
        xvfb.wait()
        os.close(read_end)
        shutil.rmtree(private, ignore_errors=True)


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session"] + list(args), capture_output=True, text=True)


def start_bus():
    """The accessibility bus, as a desktop session starts it, with a screen reader said to be running."""
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    address = ""
    for _ in range(100):
        got = gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress")
        if got.returncode == 0:
            address = got.stdout.strip()[2:-3]  # ('unix:path=…',)
            break
        time.sleep(0.1)
    if not address:
        fail("the accessibility bus did not start")
    for _ in range(100):
        if subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                          capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    # Qt 5.15 finds the bus from the screen's root window at start; found only
    # later through the session bus, it sometimes registers the program before
    # its connection is up, and the program stays unseen.
    subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address], check=True)
    gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
          "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "ScreenReaderEnabled", "<true>")
    return launcher


def find_app(pyatspi, pid, seconds=30):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.time() + seconds
    while time.time() < deadline:
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


class Node:
    """One accessible object, read once."""

    def __init__(self, pyatspi, acc, parent):
        self.acc = acc
        self.parent = parent
        self.role = acc.getRoleName()
        self.name = acc.name or ""
        self.description = acc.description or ""
        states = acc.getState()
        self.focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        self.visible = states.contains(pyatspi.STATE_VISIBLE)
        self.checked = states.contains(pyatspi.STATE_CHECKED)
        self.width = self.height = None
        if self.role == "table column header":
            # A column the table hides has no extent (or none at all) on the screen.
            try:
                extents = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                self.width, self.height = extents.width, extents.height
            except Exception:
                self.width, self.height = 0, 0
        self.children = []

    def path(self):
        parts, node = [], self
        while node is not None:
            parts.append("%s %r" % (node.role, node.name))
            node = node.parent
        return " / ".join(reversed(parts[:-1]))


def read_tree(pyatspi, acc, parent=None):
    node = Node(pyatspi, acc, parent)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            node.children.append(read_tree(pyatspi, child, node))
    return node


def walk(node):
    yield node
    for child in node.children:
        yield from walk(child)


def findings(root):
    """What a screen reader user could not use, whatever controls there are."""
    found = []
    for node in walk(root):
        if node.role == "document web":
            continue  # the page's own content; checked below
        inside_page = any(n.role == "document web" for n in ancestors(node))
        if inside_page:
            continue
        is_item = node.parent is not None and node.parent.role in ITEM_CONTAINERS and node.role == "table cell"
        data_cell = node.parent is not None and node.parent.role == "table" and node.role == "table cell"
        interactive = (node.role in INTERACTIVE or node.focusable or is_item) and not data_cell
        if interactive and not node.name.strip():
            found.append("no name: " + node.path())
        if node.role == "table column header" and node.width == 0:
            found.append("a hidden column exposed: " + node.path())
        named = {}
        for child in node.children:
            if child.role == "separator" or not child.name:
                continue
            if node.role == "table" and child.role == "table cell":
                continue
            named.setdefault(child.name, []).append(child)
        for name, same in named.items():
            if len(same) > 1:
                found.append("%d siblings named %r in %s" % (len(same), name, node.path()))
    return found


def ancestors(node):
    node = node.parent
    while node is not None:
        yield node
        node = node.parent


def dump(node, depth=0, out=sys.stdout):
    extra = ""
    if node.width is not None:
        extra = " %dx%d" % (node.width, node.height)
    print("%s%s %r %r%s%s%s" % ("  " * depth, node.role, node.name, node.description,
                              " focusable" if node.focusable else "", " checked" if node.checked else "", extra),
          file=out)
    for child in node.children:
        dump(child, depth + 1, out)


def expectations(root):
    """What the program's own windows must say."""
    found = []
    nodes = list(walk(root))
    windows = {n.name: n for n in root.children}
    login = windows.get("淘宝登陆")
    if login is None or login.role != "dialog":
        found.append("the login window is not a dialog titled 淘宝登陆: %s" % [(n.role, n.name) for n in root.children])
    else:
        pages = [n for n in walk(login) if n.role == "document web"]
        if not pages or not any(n.focusable and n.role in ("entry", "text", "password text")
                                for n in walk(pages[0])):
            found.append("the login page shows a screen reader no field to type in")
    for title in ("使用说明", "从浏览器导入登陆", "申请记录", "通知设置", "每日自动申请"):
        if title not in windows:
            found.append("no window titled %s: %s" % (title, sorted(windows)))
    leaves = [n for n in nodes if n.name == "服装配饰：其它"]
    if len(leaves) != 1:
        found.append("no single tree leaf named 服装配饰：其它")
    if not any(n.name == "服装配饰" and n.description == "部分勾选" for n in nodes):
        found.append("the part-ticked group 服装配饰 is not described as such")
    bars = [n for n in nodes if n.role == "status bar"]
    if not bars or not bars[0].name.startswith("获取信息完毕！"):
        found.append("the end of the fetch is not in the status bar: %r" % [b.name for b in bars])
    if not any(n.name.startswith("商品预览：试用商品2") for n in nodes):
        found.append("the preview does not name the offer shown")
    return found


def told_of_fetch(pyatspi, app_proc):
    """A second fetch's end, as a screen reader hears it: the status bar's new name."""
    from gi.repository import GLib
    expected = "获取信息完毕！列表中有 11 个商品"
    heard = []
    loop = GLib.MainLoop()

    def on_name(event):
        try:
            if event.source.getRoleName() == "status bar":
                heard.append(event.source.name)
                if event.source.name == expected:
                    loop.quit()
        except Exception:
            pass

    def again():
        app_proc.stdin.write("again\n")
        app_proc.stdin.flush()
        return True  # once more in a while, should this one have gone unheard

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    # The program learns of a new listener over the bus, and sends such events only from then on.
    GLib.timeout_add(1000, again)
    GLib.timeout_add_seconds(15, loop.quit)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_name, "object:property-change:accessible-name")
    if expected not in heard:
        return ["a screen reader was not told the fetch ended; the status bar said %r" % heard]
    return []


def inner(argv):
    launcher = start_bus()
    import pyatspi
    dumping = argv[0] == "--dump"
    program = argv[1:] if dumping else argv
    app_proc = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                start_new_session=True)
    try:
        if not dumping or os.environ.get("QUORBEL_ATSPI_WAIT_READY"):
            started = time.time()
            lines = []
            while not lines or lines[-1] not in ("ready", ""):
                lines.append(app_proc.stdout.readline().strip())  # the simulator says where it listens first
            if lines[-1] != "ready":
                fail("the probe did not get ready: %r" % lines)
            print("tst_atspi: windows ready after %.1f s" % (time.time() - started))
        app = find_app(pyatspi, app_proc.pid)
        if app is None:
            fail("the program never appeared on the accessibility bus")
        time.sleep(1)  # the last windows settle
        started = time.time()
        root = read_tree(pyatspi, app)
        print("tst_atspi: read %d objects in %.1f s" % (sum(1 for _ in walk(root)), time.time() - started))
        if dumping:
            dump(root)
            return 0
        problems = findings(root) + expectations(root) + told_of_fetch(pyatspi, app_proc)
        for problem in problems:
            print("FAIL " + problem)
        if problems:
            dump(root, out=open(os.environ.get("TMPDIR", "/tmp") + "/tst_atspi_tree.txt", "w"))
            print("tst_atspi: the whole tree is in $TMPDIR/tst_atspi_tree.txt")
            return 1
        print("tst_atspi: no unnamed control, no sibling names twice, no hidden column exposed; the end of a fetch heard")
        return 0
    finally:
        os.killpg(app_proc.pid, signal.SIGTERM)
        try:
            app_proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(app_proc.pid, signal.SIGKILL)
        launcher.terminate()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2:]))
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(outer(sys.argv[1:]))
