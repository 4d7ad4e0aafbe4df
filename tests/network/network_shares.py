#!/usr/bin/env python3
"""The data folder on a real file server, fetched into from two workstations at once.

Starts an OpenSSH server (mounted twice with sshfs) and a Samba server (mounted twice with
smbnetfs, and twice with gvfs: two workstations' own D-Bus session buses, gvfsd and gvfsd-fuse)
on 127.0.0.1 inside a network namespace of its own, once for all rows, and runs real
`velkar hent --virtual-pen` processes through the mounts:

  concurrent  two workstations, two pens, two fetches started at the same moment, many rounds
  full        the share's folder on a tiny tmpfs, so that the pen's file does not fit
  read-only   the share's folder mounted read-only on the server
  cut         the server's connections killed, or the loopback cut, while a fetch receives

After every run it checks invariants, not a particular outcome: a pen's records end either
handed on (exactly one `LPO ...` file holds them all, `OPL.log` holds each once, the pen is
empty) or still in the pen (and nowhere in the folder); no run reports success
("hentet_og_tomt", code 0) unless its records were handed on whole; a run that finds the folder
busy ends with code 6 and leaves its pen alone; a pen that was emptied has a whole copy of its
records in the folder; and every run ends.

    network_shares.py --velkar PATH --velkar-pen PATH [--rounds N]
                      [--clients sshfs,smbnetfs,gvfs]

Needs root, `ip netns`, /dev/fuse, sshd, sshfs, smbd, smbnetfs and, for the gvfs client,
dbus-daemon, gio, gvfsd, its SMB backend and gvfsd-fuse; without them it says what is missing and
exits with 77 (skipped). VELKAR_NETWORK_ROUNDS sets the rounds of the concurrent row.
"""
import argparse
import base64
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SPEEDUP = "50"             # the virtual pen's speed-up for most rows
CUT_SPEEDUP = "10"         # slower, so that there is time to cut the share mid-receive
RUN_TIMEOUT = 180          # seconds a fetch may take before it counts as hung
CLIENTS = ("sshfs", "smbnetfs", "gvfs")
# Clients that let two workstations make the same new file at once (see fs_probe.py): the
# program refuses to fetch through them, naming the folder and the file system, and touches
# nothing. Every run through them must end so.
REFUSED = {"smbnetfs": "fuse.smbnetfs"}
REFUSAL = "kan ikke låses mot henting fra andre maskiner"
STAGGER_MS = (0, 2, -2, 5, -5, 10, -10, 20, -20, 1)  # B's start after A's, per round

NEEDED = {
    "ip": "iproute2",
    "sshd": "openssh-server",
    "ssh-keygen": "openssh-client",
    "sshfs": "sshfs",
    "smbd": "samba",
    "smbpasswd": "samba",
    "smbnetfs": "smbnetfs",
    "fusermount3": "fuse3",
}
# What the gvfs client needs besides (programs in the path, then gvfs's own programs).
NEEDED_GVFS = {
    "dbus-daemon": "dbus-daemon",
    "gio": "libglib2.0-bin",
    "gdbus": "libglib2.0-bin",
}
GVFS_PROGRAMS = {
    "gvfsd": "gvfs-daemons",
    "gvfsd-smb": "gvfs-backends",
    "gvfsd-fuse": "gvfs-fuse",
}


def log(text=""):
    print(text, flush=True)


def which(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def gvfs_program(name):
    for folder in ("/usr/libexec", "/usr/lib/gvfs"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return None


def sftp_server():
    for path in ("/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
                 "/usr/libexec/sftp-server"):
        if os.access(path, os.X_OK):
            return path
    return None


# --- outside the namespace ------------------------------------------------------------------

def missing_prerequisites(args):
    reasons = []
    if os.geteuid() != 0:
        reasons.append("not root (needs `ip netns add`, mounts and servers on port 22 and 445)")
    if not os.path.exists("/dev/fuse"):
        reasons.append("no /dev/fuse")
    for name, package in NEEDED.items():
        if not which(name):
            reasons.append(f"no {name} (Debian package {package})")
    if "gvfs" in args.clients.split(","):
        for name, package in NEEDED_GVFS.items():
            if not which(name):
                reasons.append(f"no {name} (Debian package {package})")
        for name, package in GVFS_PROGRAMS.items():
            if not gvfs_program(name):
                reasons.append(f"no {name} (Debian package {package})")
    if not sftp_server():
        reasons.append("no sftp-server (Debian package openssh-sftp-server)")
    for path in (args.velkar, args.velkar_pen):
        if not os.access(path, os.X_OK):
            reasons.append(f"no program {path}")
    return reasons


def outside(args):
    reasons = missing_prerequisites(args)
    if reasons:
        log("SKIPPED: the network share test cannot run here: " + "; ".join(reasons))
        return SKIP
    namespace = f"velkar-net-{os.getpid()}"
    if subprocess.run([which("ip"), "netns", "add", namespace]).returncode != 0:
        log("SKIPPED: `ip netns add` failed (no permission to make a network namespace here)")
        return SKIP
    work = tempfile.mkdtemp(prefix="velkar-net-")
    inner = None
    try:
        # One `ip netns exec` for everything: its mount namespace is private, so the FUSE
        # mounts are seen only by the processes started inside it.
        command = [which("ip"), "netns", "exec", namespace, sys.executable,
                   os.path.abspath(__file__), "--inside", "--work", work] + sys.argv[1:]
        inner = subprocess.Popen(command)

        def forward(signum, _frame):
            if inner.poll() is None:
                inner.send_signal(signum)
        signal.signal(signal.SIGTERM, forward)
        signal.signal(signal.SIGINT, forward)
        return inner.wait()
    finally:
        # Whatever still runs in the namespace was started by this test: stop it by its pid.
        pids = subprocess.run([which("ip"), "netns", "pids", namespace],
                              capture_output=True, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
                log(f"stopped a leftover process {pid} of the namespace")
            except (ProcessLookupError, ValueError):
                pass
        subprocess.run([which("ip"), "netns", "del", namespace])
        shutil.rmtree(work, ignore_errors=True)


# --- helpers inside the namespace -----------------------------------------------------------

class Cleanup:
    """What to undo, in reverse order, also when the test fails or is stopped."""

    def __init__(self):
        self.steps = []

    def push(self, what, fn):
        self.steps.append((what, fn))

    def run(self):
        while self.steps:
            what, fn = self.steps.pop()
            try:
                fn()
            except Exception as e:  # keep undoing the rest
                log(f"cleanup: {what}: {e}")


def run(command, check=True, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): "
                           f"{result.stderr.strip() or result.stdout.strip()}")
    return result


def wait_for(what, condition, timeout=30, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(interval)
    raise RuntimeError(f"timed out waiting for {what}")


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


def children_of(pid):
    """All descendants of `pid`, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parents.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def processes_with_env(entry):
    """The processes whose environment holds `entry` ("NAME=value"), from /proc."""
    wanted = entry.encode()
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if wanted in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
    return found


def kill_pids(pids, sig=signal.SIGKILL):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def stop_process(process, name):
    """Stops a process of ours by its pid: TERM, then KILL; its children too."""
    if process.poll() is None:
        descendants = children_of(process.pid)
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            log(f"{name} did not stop on TERM; killing it")
            process.kill()
            process.wait(10)
        kill_pids([p for p in descendants if os.path.exists(f"/proc/{p}")])


def is_mounted(path):
    path = os.path.realpath(path)
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


def share_reachable(point, folder):
    """The mount is in place and shows the share's rows' folder."""
    try:
        return is_mounted(point) and os.path.isdir(os.path.join(folder, "concurrent"))
    except OSError:
        return False


def unmount(path):
    if is_mounted(path):
        if run(["umount", path], check=False).returncode != 0:
            run(["umount", "-l", path], check=False)


# --- the servers and the mounts --------------------------------------------------------------

class SshServer:
    def __init__(self, work, cleanup):
        self.dir = os.path.join(work, "ssh")
        os.makedirs(self.dir)
        self.cleanup = cleanup
        self.process = None

    def start(self, share):
        d = self.dir
        # Throwaway keys: the server's host key and the workstations' login key for root.
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{d}/host"])
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{d}/client"])
        shutil.copy(f"{d}/client.pub", f"{d}/authorized_keys")
        with open(f"{d}/host.pub") as f:
            host_key = f.read().split()
        with open(f"{d}/known_hosts", "w") as f:
            f.write(f"127.0.0.1 {host_key[0]} {host_key[1]}\n")
        with open(f"{d}/sshd_config", "w") as f:
            f.write(f"""ListenAddress 127.0.0.1
Port 22
HostKey {d}/host
PidFile {d}/sshd.pid
AuthorizedKeysFile {d}/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp {sftp_server()}
""")
        os.makedirs("/run/sshd", exist_ok=True)  # privilege separation folder
        self.log = open(f"{d}/sshd.log", "w")
        self.process = subprocess.Popen([which("sshd"), "-D", "-e", "-f", f"{d}/sshd_config"],
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.cleanup.push("sshd", lambda: stop_process(self.process, "sshd"))
        wait_for("sshd on 127.0.0.1:22", lambda: port_open(22) or self.process.poll() is not None)
        if self.process.poll() is not None:
            raise RuntimeError(f"sshd ended at once: {open(f'{d}/sshd.log').read()}")
        self.share = share

    def connection_pids(self):
        """The server's processes that serve connections (not the listening one)."""
        return children_of(self.process.pid)


class SambaServer:
    def __init__(self, work, cleanup):
        self.dir = os.path.join(work, "samba")
        os.makedirs(self.dir)
        self.cleanup = cleanup
        self.process = None
        # A password made for this run only; it lives in the run's temporary folder.
        self.password = base64.b32encode(os.urandom(15)).decode().lower()

    def start(self, share):
        d = self.dir
        for sub in ("private", "lock", "state", "cache", "pid", "ncalrpc", "bind"):
            os.makedirs(f"{d}/{sub}")
        self.conf = f"{d}/smb.conf"
        with open(self.conf, "w") as f:
            f.write(f"""[global]
  server role = standalone server
  workgroup = WORKGROUP
  netbios name = VELKARTEST
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  private dir = {d}/private
  lock directory = {d}/lock
  state directory = {d}/state
  cache directory = {d}/cache
  pid directory = {d}/pid
  ncalrpc dir = {d}/ncalrpc
  binddns dir = {d}/bind
  log file = {d}/log.%m
  passdb backend = tdbsam:{d}/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
[velkar]
  path = {share}
  read only = no
""")
        run([which("smbpasswd"), "-c", self.conf, "-s", "-a", "root"],
            input=f"{self.password}\n{self.password}\n")
        self.log = open(f"{d}/smbd.log", "w")
        self.process = subprocess.Popen(
            [which("smbd"), "-F", "--no-process-group", "-s", self.conf, "--debug-stdout",
             "-d", "1"],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.cleanup.push("smbd", lambda: stop_process(self.process, "smbd"))
        wait_for("smbd on 127.0.0.1:445",
                 lambda: port_open(445) or self.process.poll() is not None)
        if self.process.poll() is not None:
            raise RuntimeError(f"smbd ended at once: {open(f'{d}/smbd.log').read()}")

    def connection_pids(self):
        """The server's processes that serve a client (not the listening one or its helpers)."""
        pids = []
        for pid in children_of(self.process.pid):
            text = cmdline(pid) + " " + comm(pid)
            if "notifyd" in text or "cleanupd" in text:
                continue
            pids.append(pid)
        return pids


class Mount:
    """One workstation's mount of the share; `folder` is the share's root as seen there."""

    def __init__(self, client, name, point, folder, command, env):
        self.client, self.name, self.point, self.folder = client, name, point, folder
        self.command, self.env = command, env
        self.process = None

    def start(self):
        os.makedirs(self.point, exist_ok=True)
        self.log = open(f"{self.point}.log", "a")
        self.process = subprocess.Popen(self.command, env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

        def ready():
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.client} mount {self.name} ended "
                                   f"({self.process.returncode}); see {self.point}.log")
            return share_reachable(self.point, self.folder)
        wait_for(f"{self.client} mount {self.name}", ready, timeout=60)

    def stop(self):
        if self.process is None:
            return
        unmount(self.point)
        stop_process(self.process, f"{self.client} {self.name}")
        unmount(self.point)
        self.process = None

    def revive(self):
        """Mounts the share again after a cut if the mount is gone."""
        if self.process is not None and self.process.poll() is not None:
            self.stop()
        if self.process is None or not is_mounted(self.point):
            self.start()

    def path(self, sub):
        return os.path.join(self.folder, sub)


def sshfs_mounts(work, ssh):
    home = os.path.join(work, "sshfs-home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home)
    mounts = []
    for name in ("A", "B"):
        point = os.path.join(work, f"sshfs-{name}")
        options = ",".join([
            f"IdentityFile={ssh.dir}/client", f"UserKnownHostsFile={ssh.dir}/known_hosts",
            "StrictHostKeyChecking=yes", "BatchMode=yes", "ServerAliveInterval=2",
            "ServerAliveCountMax=3", "cache=no"])
        command = [which("sshfs"), "-f", "-F", "/dev/null", "-o", options,
                   f"root@127.0.0.1:{ssh.share}", point]
        mounts.append(Mount("sshfs", name, point, point, command, env))
    return mounts


def smbnetfs_mounts(work, samba):
    mounts = []
    for name in ("A", "B"):
        home = os.path.join(work, f"smbnetfs-home-{name}")
        os.makedirs(os.path.join(home, ".smb"), exist_ok=True)
        with open(os.path.join(home, ".smb", "smb.conf"), "w") as f:
            f.write("[global]\n  client min protocol = SMB2\n")
        conf = os.path.join(home, ".smb", "smbnetfs.conf")
        with open(os.open(conf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(f'auth "127.0.0.1" "root" "{samba.password}"\n'
                    'smb_query_browsers "false"\n'
                    'use_libsecret "false"\n')
        point = os.path.join(work, f"smbnetfs-{name}")
        command = [which("smbnetfs"), point, "-f", "-o", f"config={conf}"]
        env = dict(os.environ, HOME=home)
        mounts.append(Mount("smbnetfs", name, point,
                            os.path.join(point, "127.0.0.1", "velkar"), command, env))
    return mounts


class GvfsMount(Mount):
    """One workstation's gvfs: a D-Bus session bus, gvfsd and gvfsd-fuse of its own (HOME and
    XDG_RUNTIME_DIR of its own), the share mounted through gvfsd's SMB backend with `gio mount`,
    the Samba password given on its standard input. `process` is gvfsd-fuse."""

    def __init__(self, work, name, samba):
        self.home = os.path.join(work, f"gvfs-home-{name}")
        point = os.path.join(work, f"gvfs-{name}")
        self.url = "smb://127.0.0.1/velkar"
        self.share_root = os.path.join(point, "smb-share:server=127.0.0.1,share=velkar")
        # No volume monitors: they would want the system's D-Bus and its disks.
        env = dict(os.environ, HOME=self.home, GVFS_REMOTE_VOLUME_MONITOR_IGNORE="1")
        for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run")):
            env[var] = os.path.join(self.home, sub)
            os.makedirs(env[var], mode=0o700, exist_ok=True)
        self.bus_path = os.path.join(env["XDG_RUNTIME_DIR"], "bus")
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.bus_path}"
        super().__init__("gvfs", name, point, self.share_root, None, env)
        self.samba = samba
        self.bus = self.gvfsd = None
        # The SMB client of gvfsd's backend reads the user's ~/.smb/smb.conf: a connection
        # whose server stops answering is given up within seconds, as sshfs's ServerAlive
        # options do, rather than after minutes.
        os.makedirs(os.path.join(self.home, ".smb"), exist_ok=True)
        with open(os.path.join(self.home, ".smb", "smb.conf"), "w") as f:
            f.write("[global]\n  socket options = TCP_NODELAY SO_KEEPALIVE TCP_KEEPIDLE=2 "
                    "TCP_KEEPINTVL=1 TCP_KEEPCNT=2 TCP_USER_TIMEOUT=4000\n")

    def _spawn(self, command, log):
        return subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)

    def _start_daemons(self):
        os.makedirs(self.point, exist_ok=True)
        self.log = open(f"{self.point}.log", "a")
        if os.path.exists(self.bus_path):
            os.unlink(self.bus_path)
        self.bus = self._spawn([which("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                                f"--address=unix:path={self.bus_path}"], self.log)
        wait_for(f"gvfs {self.name}: D-Bus session bus",
                 lambda: os.path.exists(self.bus_path) or self.bus.poll() is not None)
        self.gvfsd = self._spawn([gvfs_program("gvfsd"), "--no-fuse"], self.log)

        def owned():
            if self.gvfsd.poll() is not None:
                raise RuntimeError(f"gvfsd of {self.name} ended ({self.gvfsd.returncode}); "
                                   f"see {self.point}.log")
            return "true" in run([which("gdbus"), "call", "--session", "--dest",
                                  "org.freedesktop.DBus", "--object-path", "/", "--method",
                                  "org.freedesktop.DBus.NameHasOwner", "org.gtk.vfs.Daemon"],
                                 check=False, env=self.env).stdout
        wait_for(f"gvfs {self.name}: gvfsd on its bus", owned)
        self.process = self._spawn([gvfs_program("gvfsd-fuse"), "-f", self.point], self.log)
        wait_for(f"gvfs {self.name}: gvfsd-fuse at {self.point}",
                 lambda: is_mounted(self.point) or self.process.poll() is not None)

    def _mount_share(self):
        # gio asks for the user, the domain and the password, one line each.
        result = run([which("gio"), "mount", self.url], check=False, env=self.env, timeout=60,
                     input=f"root\nWORKGROUP\n{self.samba.password}\n")
        if result.returncode != 0:
            raise RuntimeError(f"gio mount {self.url} through {self.name} failed "
                               f"({result.returncode}): {result.stderr.strip()}")

    def start(self):
        if self.process is None:
            self._start_daemons()
        if not os.path.isdir(self.share_root):
            self._mount_share()

        def ready():
            for p, what in ((self.bus, "dbus-daemon"), (self.gvfsd, "gvfsd"),
                            (self.process, "gvfsd-fuse")):
                if p.poll() is not None:
                    raise RuntimeError(f"gvfs {self.name}: {what} ended ({p.returncode}); "
                                       f"see {self.point}.log")
            return share_reachable(self.point, self.folder)
        wait_for(f"gvfs mount {self.name}", ready, timeout=60)

    def revive(self):
        if any(p is not None and p.poll() is not None
               for p in (self.bus, self.gvfsd, self.process)):
            self.stop()
        self.start()

    def stop(self):
        if self.process is None and self.bus is None:
            return
        if is_mounted(self.point):
            if run(["fusermount3", "-u", self.point], check=False).returncode != 0:
                run(["fusermount3", "-u", "-z", self.point], check=False)
        # Also whatever the bus started on its own: every process on this workstation's bus.
        on_bus = processes_with_env(f"DBUS_SESSION_BUS_ADDRESS=unix:path={self.bus_path}")
        if self.gvfsd is not None and self.gvfsd.poll() is None:
            # gvfsd's backends first, so that gvfsd itself collects them.
            kill_pids(children_of(self.gvfsd.pid), signal.SIGTERM)
            time.sleep(0.2)
        for process, what in ((self.process, "gvfsd-fuse"), (self.gvfsd, "gvfsd"),
                              (self.bus, "dbus-daemon")):
            if process is not None:
                stop_process(process, f"gvfs {self.name} {what}")
        kill_pids([p for p in on_bus if p != os.getpid() and os.path.exists(f"/proc/{p}")])
        unmount(self.point)
        self.process = self.gvfsd = self.bus = None


def gvfs_mounts(work, samba):
    return [GvfsMount(work, name, samba) for name in ("A", "B")]


# --- the pens and the fetches ----------------------------------------------------------------

class Pen:
    _codes = 0

    def __init__(self, tool, folder, port, pen_id):
        self.tool, self.folder, self.port, self.id = tool, folder, port, pen_id
        os.makedirs(folder, exist_ok=True)
        for command in (["reset"], ["set", "port", str(port)], ["set", "id", pen_id]):
            run([tool, "--dir", folder] + command, env=self.env())
        self.state_file = os.path.join(folder, "pen.json")
        if not os.path.exists(self.state_file):
            raise RuntimeError(f"the virtual pen keeps no pen.json in {folder}")
        self.codes = []

    def env(self):
        return dict(os.environ, VELKAR_VIRTUAL_PEN_DIR=self.folder)

    def fill(self, count):
        """Replaces the pen's memory with `count` scans of codes that no other scan has."""
        self.codes = []
        records = []
        now = time.time() - 3600
        for i in range(count):
            Pen._codes += 1
            code = f"9{os.getpid() % 1000:03d}{Pen._codes:08d}"
            self.codes.append(code)
            stamp = time.strftime("%d.%m.%Y %H:%M:%S", time.localtime(now + i))
            records.append(f"3.95 {stamp} K{code}")
        with open(self.state_file) as f:
            state = json.load(f)
        state["records"] = records
        state["faults"] = {k: (False if isinstance(v, bool) else v)
                           for k, v in state["faults"].items()}
        state["faults"]["receiveError"] = 0
        state["faults"]["stallPercent"] = -1
        with open(self.state_file + ".new", "w") as f:
            json.dump(state, f, indent=4)
        os.replace(self.state_file + ".new", self.state_file)
        shown = run([self.tool, "--dir", self.folder, "show"], env=self.env()).stdout
        if not re.search(rf"Skanninger:\s+{count}\b", shown):
            raise RuntimeError(f"the virtual pen did not take the scans:\n{shown}")

    def set_fault(self, *words):
        run([self.tool, "--dir", self.folder, "fault"] + list(words), env=self.env())

    def records(self):
        with open(self.state_file) as f:
            return json.load(f)["records"]


class Workstation:
    """HOME and the XDG folders of one workstation's user, in the test's temporary folder."""

    def __init__(self, work, name):
        self.home = os.path.join(work, f"user-{name}")
        self.env = {"HOME": self.home}
        for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache"),
                         ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path


class Fetch:
    """One `velkar hent --json` process; its standard error is read as it comes."""

    def __init__(self, velkar, workstation, pen, folder, speedup=SPEEDUP):
        env = dict(os.environ)
        env.update(workstation.env)
        env.update(VELKAR_VIRTUAL_PEN_DIR=pen.folder, VELKAR_VIRTUAL_PEN_SPEEDUP=speedup,
                   QT_QPA_PLATFORM="offscreen")
        self.pen = pen
        self.lines = queue.Queue()
        self.stderr = []
        # The program may be being rebuilt beside the test: wait for it to be whole again.
        deadline = time.monotonic() + 180
        while True:
            try:
                self.process = subprocess.Popen(
                    [velkar, "hent", "--virtual-pen", "--port", str(pen.port), "--mappe",
                     folder, "--json"], env=env, cwd=workstation.home,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                break
            except OSError as e:
                if time.monotonic() > deadline:
                    raise
                log(f"     cannot start {velkar} ({e.strerror}); waiting for it")
                time.sleep(2)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.code, self.result, self.hung = None, {}, False

    def _read(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            self.stderr.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def wait_for_progress(self, percent, timeout=60):
        """Waits for the progress line of at least `percent`; False if it never comes."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return False
            if line is None:
                return False
            m = re.match(r"\s*(\d+) %$", line)
            if m and int(m.group(1)) >= percent:
                return True
        return False

    def finish(self, timeout=RUN_TIMEOUT):
        try:
            out, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.hung = True
            self.process.kill()
            out, _ = self.process.communicate()
        self.reader.join(10)
        self.code = self.process.returncode
        try:
            self.result = json.loads(out.decode(errors="replace").strip().splitlines()[-1])
        except (ValueError, IndexError):
            self.result = {}
        return self

    @property
    def outcome(self):
        if self.hung:
            return f"HUNG (killed after {RUN_TIMEOUT} s)"
        return f"{self.code} {self.result.get('utfall', '(no JSON)')}"

    def reported_success(self):
        return not self.hung and (self.code == 0 or self.result.get("utfall") == "hentet_og_tomt")


# --- the invariants --------------------------------------------------------------------------

CODE = re.compile(rb"K(9\d{11})")


def folder_files(folder):
    """The folder's files (as the server sees them) and the scan codes each holds."""
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        try:
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    files[name] = CODE.findall(f.read())
        except FileNotFoundError:
            # Gone between the listing and the reading: a FUSE client's ".fuse_hidden..." file
            # (a file removed while still open through it) that the client has now removed.
            pass
    return files


def pen_fate(pen, files):
    """Where a pen's codes of this round are: in the pen, in which files, in the log."""
    codes = [c.encode() for c in pen.codes]
    wanted = set(codes)
    in_pen = sum(1 for r in pen.records() if CODE.search(r.encode()) and
                 CODE.search(r.encode()).group(1) in wanted)
    holders = {}
    for name, found in files.items():
        hits = [c for c in found if c in wanted]
        if hits:
            holders[name] = hits
    lpo = {n: h for n, h in holders.items() if n.startswith("LPO ")}
    logged = holders.get("OPL.log", [])
    whole = lambda hits: sorted(hits) == sorted(codes)  # every code exactly once
    return {
        "all_in_pen": in_pen == len(codes),
        "none_in_pen": in_pen == 0,
        "in_pen": in_pen,
        "handed_on": len(lpo) == 1 and whole(next(iter(lpo.values()))),
        "in_lpo": lpo,
        "logged_once": whole(logged),
        "logged_none": not logged,
        "kept_whole_in": [n for n, h in holders.items()
                          if n != "OPL.log" and not n.startswith("LPO ") and set(h) == wanted],
        "holders": {n: len(h) for n, h in holders.items()},
        "count": len(codes),
    }


def check_run(label, fetch, files, strict):
    """The invariants of one run; returns the violations found.

    strict: the records end exactly handed on or exactly still in the pen (two workstations).
    Otherwise a pen that was emptied may also have left a whole copy in the folder that was not
    handed on, as long as the run does not report success."""
    fate = pen_fate(fetch.pen, files)
    problems = []
    handed_on = fate["handed_on"] and fate["logged_once"] and fate["none_in_pen"]
    untouched = fate["all_in_pen"] and not fate["in_lpo"] and fate["logged_none"]
    where = (f"pen holds {fate['in_pen']} of {fate['count']}, "
             f"files {fate['holders'] or 'none'}")
    if fetch.hung:
        problems.append(f"{label}: the fetch did not end within {RUN_TIMEOUT} s")
    if fetch.reported_success() and not handed_on:
        problems.append(f"{label}: reported {fetch.outcome} but the records were not handed on "
                        f"whole ({where})")
    if fetch.code == 6 or fetch.result.get("utfall") == "opptatt":
        if fetch.code != 6 or fetch.result.get("utfall") != "opptatt":
            problems.append(f"{label}: busy reported inconsistently: {fetch.outcome}")
        if not untouched:
            problems.append(f"{label}: found the folder busy but touched the pen's records "
                            f"({where})")
    if strict:
        if not (handed_on or untouched):
            problems.append(f"{label}: records neither handed on whole nor left in the pen "
                            f"({where}; {fetch.outcome})")
    else:
        if not fate["all_in_pen"] and not fate["none_in_pen"]:
            problems.append(f"{label}: the pen lost part of its records ({where})")
        if fate["none_in_pen"] and not fate["handed_on"] and not fate["kept_whole_in"]:
            problems.append(f"{label}: the pen was emptied but no whole copy of its records is "
                            f"in the folder: DATA LOST ({where}; {fetch.outcome})")
        if fate["in_lpo"] and not fate["handed_on"]:
            problems.append(f"{label}: a file named LPO holds part of the records, or more "
                            f"than one does ({where})")
        if fate["handed_on"] and fate["all_in_pen"] and fetch.result.get("pennen_tomt"):
            problems.append(f"{label}: says the pen was emptied but it still holds its records")
    if fetch.reported_success() and fetch.result.get("pennen_tomt") is False:
        problems.append(f"{label}: success reported with the pen not emptied")
    return problems


def check_refused(label, fetch, files, file_system):
    """A run through a client the program refuses: code 5, the refusal named, nothing touched."""
    fate = pen_fate(fetch.pen, files)
    said = "\n".join(fetch.result.get("meldinger", []))
    problems = []
    if fetch.code != 5 or REFUSAL not in said or file_system not in said:
        problems.append(f"{label}: expected the refusal (5 naming {file_system}), got "
                        f"{fetch.outcome}: {said[:200]!r}")
    if not (fate["all_in_pen"] and not fate["in_lpo"] and fate["logged_none"]):
        problems.append(f"{label}: refused, but touched the pen's records")
    return problems


def check_all_rounds(client, files, handed_on):
    """After the rounds: every code a pen gave up is still once in the log and in exactly one
    LPO file. A later round's entry written over an earlier one (a client appending at an end
    it had cached) shows here, not in the round's own look."""
    logged = {}
    for c in files.get("OPL.log", []):
        logged[c] = logged.get(c, 0) + 1
    in_lpo = {}
    for name, found in files.items():
        if name.startswith("LPO "):
            for c in found:
                in_lpo[c] = in_lpo.get(c, 0) + 1
    wrong = [c for c in handed_on
             if logged.get(c.encode(), 0) != 1 or in_lpo.get(c.encode(), 0) != 1]
    if not wrong:
        return []
    return [f"{client} after all rounds: {len(wrong)} of {len(handed_on)} handed-on codes are not "
            f"once in OPL.log and once in one LPO file (first: {wrong[0]})"]


def check_lpo_files(label, files, pens):
    """Every LPO file holds the records of one pen only."""
    problems = []
    owners = {c.encode(): p.id for p in pens for c in p.codes}
    for name, codes in files.items():
        if not name.startswith("LPO "):
            continue
        ids = {owners[c] for c in codes if c in owners}
        if len(ids) > 1:
            problems.append(f"{label}: {name!r} mixes the records of pens {sorted(ids)}")
    return problems


# --- the rows --------------------------------------------------------------------------------

class Harness:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.failures = []
        self.passed = 0
        self.row_started = time.monotonic()
        self.cleanup = Cleanup()
        self.station = {n: Workstation(work, n) for n in ("A", "B")}

    def verdict(self, row, problems):
        took = time.monotonic() - self.row_started
        self.row_started = time.monotonic()
        row = f"{row} ({took:.0f} s)"
        if problems:
            self.failures.append((row, problems))
            log(f"FAIL {row}")
            for p in problems:
                log(f"     {p}")
        else:
            self.passed += 1
            log(f"PASS {row}")

    def pens(self, client, row):
        base = os.path.join(self.work, "pens", client, row)
        return (Pen(self.args.velkar_pen, os.path.join(base, "A"), 1, "1001"),
                Pen(self.args.velkar_pen, os.path.join(base, "B"), 2, "2002"))

    def self_check(self, client, mount):
        """`velkar sjekk` on the mounted share: the file system named and found to be reached
        over the network, and the lock against other workstations found to hold, or, where it
        cannot (REFUSED), said to be a fault."""
        folder = mount.path("sjekk")
        os.makedirs(folder, exist_ok=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **self.station["A"].env)
        done = subprocess.run([self.args.velkar, "sjekk", "--virtual-pen", "--json", "--port",
                               "1", "--mappe", folder], env=env, capture_output=True,
                              timeout=120, cwd=self.station["A"].home)
        problems = []
        try:
            checks = {c["navn"]: c for c in json.loads(done.stdout)["sjekker"]}
        except (ValueError, KeyError) as e:
            checks = {}
            problems.append(f"no JSON object from velkar sjekk ({e}): {done.stdout!r}")
        line = checks.get("Filsystem", {})
        refused = REFUSED.get(client)
        if refused:
            wanted = ("feil", f"nettverk ({refused})")
        else:
            wanted = ("ok", "nettverk (")
        if line.get("status") != wanted[0] or not line.get("funnet", "").startswith(wanted[1]):
            problems.append(f"Filsystem: wanted {wanted}, got {line}")
        if done.returncode != (10 if refused else 0):
            problems.append(f"exit code {done.returncode}: {done.stdout!r} {done.stderr!r}")
        if os.listdir(folder):
            problems.append(f"velkar sjekk left {os.listdir(folder)} in the folder")
        self.verdict(f"{client} sjekk", problems)

    def concurrent(self, client, mounts, share):
        server = os.path.join(share, "concurrent")
        pen_a, pen_b = self.pens(client, "concurrent")
        problems_all = []
        handed_on = []  # the codes of every round's pen that gave them up
        for round_no in range(1, self.args.rounds + 1):
            pen_a.fill(30)
            pen_b.fill(30)
            # The two start within milliseconds of each other; which one starts first, and by
            # how much, changes from round to round, so that the two lock attempts meet at
            # different moments.
            offset = STAGGER_MS[(round_no - 1) % len(STAGGER_MS)] / 1000
            order = [("A", pen_a, mounts[0]), ("B", pen_b, mounts[1])]
            if offset < 0:
                order.reverse()
            started = {}
            for i, (name, pen, mount) in enumerate(order):
                if i == 1 and offset:
                    time.sleep(abs(offset))
                started[name] = Fetch(self.args.velkar, self.station[name], pen,
                                      mount.path("concurrent"))
            fetches = [started["A"], started["B"]]
            for f in fetches:
                f.finish()
            files = folder_files(server)
            problems = []
            for name, f in zip("AB", fetches):
                label = f"{client} round {round_no} {name}"
                if client in REFUSED:
                    problems += check_refused(label, f, files, REFUSED[client])
                else:
                    problems += check_run(label, f, files, strict=True)
            problems += check_lpo_files(f"{client} round {round_no}", files, (pen_a, pen_b))
            # Nothing fails in this row but the other workstation's fetch: a run either fetches
            # or finds the folder busy (code 6); any other ending means the two confused it.
            for name, f in zip("AB", fetches):
                if client not in REFUSED and not f.hung and f.code not in (0, 6):
                    problems.append(f"{client} round {round_no} {name}: ended with "
                                    f"{f.outcome} where only fetching (0) or finding the folder "
                                    f"busy (6) is right")
            log(f"{client} round {round_no}: A={fetches[0].outcome}, B={fetches[1].outcome}"
                f"{'' if not problems else ' -- VIOLATED'}")
            for p in problems:
                log(f"     {p}")
            if problems:
                for name, f in zip("AB", fetches):
                    tail = [line for line in f.stderr if line.strip()][-2:]
                    log(f"     {name} said: " + " | ".join(tail))
            problems_all += problems
            handed_on += [c for p in (pen_a, pen_b) if pen_fate(p, files)["none_in_pen"]
                          for c in p.codes]
        problems_all += check_all_rounds(client, folder_files(server), handed_on)
        log(f"{client} concurrent: folder at the end: {sorted(os.listdir(server))}")
        self.verdict(f"{client}: two workstations at once, {self.args.rounds} rounds",
                     problems_all)

    def single(self, client, mount, share, row, title, records, prepare=None, cut=None,
               fault=None):
        """One fetch through mount A into the share's folder `row`."""
        pen, _ = self.pens(client, row)
        pen.fill(records)
        if fault:
            pen.set_fault(*fault)
        if prepare:
            prepare()
        fetch = Fetch(self.args.velkar, self.station["A"], pen, mount.path(row),
                      speedup=CUT_SPEEDUP if cut else SPEEDUP)
        note = ""
        if cut:
            if fetch.wait_for_progress(30):
                note = cut()
            else:
                note = "the cut came too late: no progress line of 30 % or more was seen"
        fetch.finish()
        files = folder_files(os.path.join(share, row))
        problems = check_run(f"{client} {title}", fetch, files, strict=False)
        fate = pen_fate(pen, files)
        log(f"{client} {title}: {fetch.outcome}; pen holds {fate['in_pen']} of {fate['count']};"
            f" files {fate['holders'] or 'none'}; folder {sorted(files)}{note}")
        if problems:
            tail = [line for line in fetch.stderr if line.strip()][-4:]
            log("     the fetch said: " + " | ".join(tail))
        self.verdict(f"{client}: {title}", problems)


def make_share(work, cleanup):
    """The share's folder on the server, with the rows' folders (made before any mount)."""
    share = os.path.join(work, "share")
    for client in CLIENTS:
        for row in ("concurrent", "full", "read-only", "cut-kill", "cut-kill-careless",
                    "cut-link"):
            os.makedirs(os.path.join(share, client, row))
        # The full share: a tmpfs too small for the pen's file.
        full = os.path.join(share, client, "full")
        run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0777", "velkar-full", full])
        cleanup.push(f"unmount {full}", lambda full=full: unmount(full))
        # The read-only share: the folder bound onto itself, read-only, on the server.
        ro = os.path.join(share, client, "read-only")
        with open(os.path.join(ro, "OPL.log"), "w") as f:
            f.write("")
        run(["mount", "--bind", ro, ro])
        cleanup.push(f"unmount {ro}", lambda ro=ro: unmount(ro))
        run(["mount", "-o", "remount,bind,ro", ro])
    return share


def inside(args):
    work = args.work
    harness = Harness(args, work)
    cleanup = harness.cleanup

    def stop(signum, _frame):
        raise SystemExit(f"stopped by signal {signum}")
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # The test's own deadline, inside ctest's, so that it cleans up after itself.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(
        SystemExit("the test ran past its deadline")))
    signal.alarm(args.deadline)

    started = time.monotonic()
    try:
        run(["ip", "link", "set", "lo", "up"])
        share = make_share(work, cleanup)
        clients = [c for c in args.clients.split(",") if c]
        ssh = samba = None
        if "sshfs" in clients:
            ssh = SshServer(work, cleanup)
            ssh.start(share)
        if "smbnetfs" in clients or "gvfs" in clients:
            samba = SambaServer(work, cleanup)
            samba.start(share)
        log(f"servers up in the network namespace: sshd pid {ssh.process.pid if ssh else '-'}, "
            f"smbd pid {samba.process.pid if samba else '-'}")
        for client in clients:
            server = ssh if client == "sshfs" else samba
            client_share = os.path.join(share, client)
            server.share = share
            mounts = {"sshfs": lambda: sshfs_mounts(work, ssh),
                      "smbnetfs": lambda: smbnetfs_mounts(work, samba),
                      "gvfs": lambda: gvfs_mounts(work, samba)}[client]()
            for m in mounts:
                m.folder = os.path.join(m.folder, client)
                cleanup.push(f"{client} mount {m.name}", m.stop)
                m.start()
            log(f"\n== {client}: two mounts of the share at {mounts[0].point} and "
                f"{mounts[1].point}")
            if args.command:
                # Only a command of the caller's against the two mounts, no rows.
                env = dict(os.environ, MOUNT_A=mounts[0].path("concurrent"),
                           MOUNT_B=mounts[1].path("concurrent"), SHARE=client_share)
                log(f"{client}: running {args.command!r} with MOUNT_A, MOUNT_B and SHARE")
                subprocess.run(args.command, shell=True, env=env)
                for m in mounts:
                    m.stop()
                continue
            if not args.no_probe:
                probe = os.path.join(HERE, "fs_probe.py")
                log(f"{client}: what the file system does (two mounts of one share):")
                sys.stdout.flush()
                subprocess.run([sys.executable, probe, mounts[0].path("concurrent"),
                                mounts[1].path("concurrent"), "--races", str(args.races)],
                               timeout=300)
            harness.row_started = time.monotonic()
            harness.self_check(client, mounts[0])
            harness.concurrent(client, mounts, client_share)
            harness.single(client, mounts[0], client_share, "full",
                           "full share (tmpfs of 64 KiB, the pen's file about 200 KiB)", 5000)
            harness.single(client, mounts[0], client_share, "read-only",
                           "read-only share", 30)

            def remount():
                for m in mounts:
                    m.revive()

            def kill_connections():
                pids = server.connection_pids()
                kill_pids(pids)
                return f" (killed the server's connection processes {pids})"

            def cut_link():
                run(["ip", "link", "set", "lo", "down"])
                return " (loopback cut)"

            if client in REFUSED:
                log(f"{client}: no cut rows: the program refuses to fetch through it, so no "
                    f"receive runs to be cut")
                for m in mounts:
                    m.stop()
                continue
            for row, title, cut, fault in (
                    ("cut-kill", "server's connections killed mid-receive", kill_connections,
                     None),
                    ("cut-kill-careless",
                     "server's connections killed mid-receive, pen driver ignoring write errors",
                     kill_connections, ("write-ignores-errors", "on")),
                    ("cut-link", "loopback cut mid-receive", cut_link, None)):
                remount()
                try:
                    harness.single(client, mounts[0], client_share, row, title, 3000, cut=cut,
                                   fault=fault)
                finally:
                    run(["ip", "link", "set", "lo", "up"])
            for m in mounts:
                m.stop()
    finally:
        cleanup.run()
        signal.alarm(0)
    took = int(time.monotonic() - started)
    log(f"\nnetwork shares: {harness.passed} passed, {len(harness.failures)} failed, "
        f"in {took} s")
    for row, problems in harness.failures:
        log(f"  failed: {row} ({len(problems)} violations)")
    return 1 if harness.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velkar", required=True)
    parser.add_argument("--velkar-pen", required=True)
    parser.add_argument("--rounds", type=int,
                        default=int(os.environ.get("VELKAR_NETWORK_ROUNDS", "10")))
    parser.add_argument("--races", type=int, default=100,
                        help="exclusive creates raced through the two mounts by the probe")
    parser.add_argument("--no-probe", action="store_true")
    parser.add_argument("--clients", default=",".join(CLIENTS))
    parser.add_argument("--deadline", type=int, default=840,
                        help="seconds after which the test stops itself")
    parser.add_argument("--command",
                        help="instead of the rows, run this shell command against each "
                             "client's two mounts ($MOUNT_A, $MOUNT_B; $SHARE on the server)")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.velkar = os.path.abspath(args.velkar)
    args.velkar_pen = os.path.abspath(args.velkar_pen)
    return inside(args) if args.inside else outside(args)


if __name__ == "__main__":
    sys.exit(main())
