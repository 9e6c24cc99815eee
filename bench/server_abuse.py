#!/usr/bin/env python3
"""quillon-server under abuse: slow clients, heavy clients, a burst of connections, a killed engine.

Starts the server itself and prints the figures: ordinary-request latency alone and while slow and
heavy clients run, throughput with and without keep-alive, the burst's outcome, memory and
threads at peak, what a killed engine process costs, and how fast oversized requests are refused.
Clients come from different loopback addresses (all of 127/8 is loopback), so per-address shares
apply as they would to different machines.

  bench/server_abuse.py [--server BIN] [--engine apertium|fake] [--slow 500] [--heavy 2] ...
  bench/server_abuse.py --quick --server BIN   # short checks for the test suite; exit 1 on failure

Python 3 standard library only.
"""
import argparse
import http.client
import os
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ENGLISH_SPANISH = str(1 | (32 << 16))
MODES = "/usr/share/apertium/modes"


def form(text):
    return urllib.parse.urlencode({"appid": "1", "userid": "", "directions": ENGLISH_SPANISH,
                                   "source": text})


class Server:
    def __init__(self, binary, engine, extra):
        self.dir = tempfile.mkdtemp(prefix="quillon-abuse-")
        port_file = os.path.join(self.dir, "port")
        args = [binary, "--port", "0", "--port-file", port_file, "--engine", "apertium"]
        if engine == "fake":
            # One mode served by "cat": every answer is the text itself, at once.
            modes = os.path.join(self.dir, "modes")
            os.mkdir(modes)
            open(os.path.join(modes, "eng-spa.mode"), "w").write("unused\n")
            args += ["--apertium-modes", modes, "--apertium-command", "cat"]
        self.log = open(os.path.join(self.dir, "server.log"), "w+")
        self.proc = subprocess.Popen(args + extra, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                raise SystemExit("server did not start:\n" + self.log.read())
            time.sleep(0.02)
        self.port = int(open(port_file).read())

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def status(self):
        """(rss kB, threads) of the server, plus the rss of its engine processes."""
        fields = {}
        try:
            for line in open(f"/proc/{self.proc.pid}/status"):
                key, _, value = line.partition(":")
                fields[key] = value.split()
        except OSError:
            return 0, 0, 0
        engines = sum(rss_kb(pid) for pid in self.engine_pids())
        return int(fields["VmRSS"][0]), int(fields["Threads"][0]), engines

    def engine_pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            rest = stat[stat.rfind(")") + 2:].split()
            if rest[0] != "Z" and int(rest[1]) == self.proc.pid:
                pids.append(int(entry))
        return pids


def rss_kb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


class Peak(threading.Thread):
    """Samples the server's memory and threads until stopped."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server, self.stopping = server, threading.Event()
        self.rss = self.threads = self.engines = 0

    def run(self):
        while not self.stopping.wait(0.1):
            rss, threads, engines = self.server.status()
            self.rss, self.threads = max(self.rss, rss), max(self.threads, threads)
            self.engines = max(self.engines, engines)

    def stop(self):
        self.stopping.set()
        self.join()


def request(port, method, path, body=None, source="127.0.0.1", conn=None, timeout=30):
    """(status, seconds, body); status 0 when no reply came. Reuses conn when given."""
    start = time.monotonic()
    own = conn is None
    try:
        if own:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                              source_address=(source, 0))
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
        conn.request(method, path, body=body, headers=headers)
        reply = conn.getresponse()
        data = reply.read()
        status = reply.status
        if reply.getheader("Connection", "").lower() == "close" and not own:
            conn.close()
    except (OSError, http.client.HTTPException):
        status, data = 0, b""
        if not own:
            conn.close()
    if own:
        conn.close()
    return status, time.monotonic() - start, data


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def latency_line(name, times):
    return (f"{name}: n={len(times)} p50={percentile(times, 50) * 1000:.1f} ms "
            f"p99={percentile(times, 99) * 1000:.1f} ms max={max(times, default=0) * 1000:.1f} ms")


class SlowClients(threading.Thread):
    """Connections that send a request head one byte per `interval`, reconnecting when cut."""

    def __init__(self, port, count, interval, addresses):
        super().__init__(daemon=True)
        self.port, self.count, self.interval, self.addresses = port, count, interval, addresses
        self.stopping = threading.Event()
        self.statuses = {}  # first line of each answer -> count
        self.silent_closes = 0
        self.answered = threading.Semaphore(0)

    def open(self, index):
        s = socket.socket()
        s.bind((self.addresses[index % len(self.addresses)], 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        return s

    def run(self):
        head = b"GET /userid HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 20000
        sel = selectors.DefaultSelector()
        state = {}
        for i in range(self.count):
            s = self.open(i)
            state[s] = [i, 0, b""]
            sel.register(s, selectors.EVENT_READ)
        next_tick = time.monotonic()
        while not self.stopping.is_set():
            for key, _ in sel.select(timeout=max(0, next_tick - time.monotonic())):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                st = state[s]
                st[2] += data
                if data:
                    continue
                line = st[2].split(b"\r\n", 1)[0].decode(errors="replace")
                if line:
                    self.statuses[line] = self.statuses.get(line, 0) + 1
                else:
                    self.silent_closes += 1
                self.answered.release()
                sel.unregister(s)
                s.close()
                del state[s]
                n = self.open(st[0])
                state[n] = [st[0], 0, b""]
                sel.register(n, selectors.EVENT_READ)
            if time.monotonic() >= next_tick:
                next_tick += self.interval
                for s, st in state.items():
                    try:
                        s.send(head[st[1]:st[1] + 1])
                        st[1] += 1
                    except OSError:
                        pass
        for s in state:
            s.close()


class HeavyClient(threading.Thread):
    """Back-to-back single-word translations of the largest size accepted over `connections` kept-alive connections."""

    def __init__(self, port, source, connections, size):
        super().__init__(daemon=True)
        self.port, self.source, self.connections = port, source, connections
        self.body = form("a" * size)
        self.stopping = threading.Event()
        self.statuses, self.times = {}, []
        self.lock = threading.Lock()

    def run(self):
        def one():
            conn = None
            while not self.stopping.is_set():
                if conn is None or conn.sock is None:
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60,
                                                      source_address=(self.source, 0))
                status, took, _ = request(self.port, "POST", "/translate", self.body, conn=conn)
                with self.lock:
                    self.statuses[status] = self.statuses.get(status, 0) + 1
                    self.times.append(took)
                if status in (0, 503):
                    time.sleep(0.2)  # as told by Retry-After, roughly
            if conn:
                conn.close()
        workers = [threading.Thread(target=one, daemon=True) for _ in range(self.connections)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()


def ordinary(port, count, text="The house is red."):
    times, failures = [], {}
    for _ in range(count):
        status, took, _ = request(port, "POST", "/translate", form(text))
        if status == 200:
            times.append(took)
        else:
            failures[status] = failures.get(status, 0) + 1
    return times, failures


def throughput(port, seconds, keep_alive, clients=4):
    done = [0] * clients
    errors = [0] * clients
    stop = time.monotonic() + seconds
    body = form("The house is red.")

    def run(i):
        conn = None
        while time.monotonic() < stop:
            if keep_alive and (conn is None or conn.sock is None):
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            status, _, _ = request(port, "POST", "/translate", body,
                                   conn=conn if keep_alive else None)
            if status == 200:
                done[i] += 1
            else:
                errors[i] += 1
        if conn:
            conn.close()
    threads = [threading.Thread(target=run, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) / seconds, sum(errors)


def burst(port, count, addresses):
    """count connections at once, each sending a request; outcome by status line."""
    sel = selectors.DefaultSelector()
    socks = {}
    for i in range(count):
        s = socket.socket()
        s.bind((addresses[i % len(addresses)], 0))
        s.settimeout(10)
        s.connect(("127.0.0.1", port))
        socks[s] = b""
    for s in socks:
        s.sendall(b"GET /userid HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    outcome = {}
    deadline = time.monotonic() + 60
    while socks and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=1):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data:
                socks[s] += data
                continue
            line = socks.pop(s).split(b"\r\n", 1)[0].decode(errors="replace") or "(no reply)"
            outcome[line] = outcome.get(line, 0) + 1
            sel.unregister(s)
            s.close()
    for s in socks:
        outcome["(no end)"] = outcome.get("(no end)", 0) + 1
        s.close()
    return outcome


def oversized(port):
    cases = [
        ("413 body announced 100 MB, never sent",
         b"POST /translate HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"),
        ("431 request line of 100 KB", b"GET /" + b"a" * 100000),
        ("431 header of 100 KB", b"GET / HTTP/1.1\r\nX: " + b"b" * 100000 + b"\r\n"),
    ]
    results = []
    for name, data in cases:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        start = time.monotonic()
        try:
            s.sendall(data)
        except OSError:
            pass  # cut off after the refusal: the rest was never read
        try:
            line = s.recv(4096).split(b"\r\n", 1)[0].decode()
        except OSError:
            line = "(no reply)"
        results.append((name, line, time.monotonic() - start))
        s.close()
    return results


def kill_engine(server, port, rounds):
    """Kills an engine process while idle and while busy; the statuses of the requests after."""
    statuses = []
    for busy in [False, True] * rounds:
        request(port, "POST", "/translate", form("warm"))
        pids = server.engine_pids()
        if not pids:
            statuses.append("no engine process")
            continue
        if busy:
            result = {}
            t = threading.Thread(target=lambda: result.update(
                s=request(port, "POST", "/translate", form("The house is red. " * 200))[0]))
            t.start()
            time.sleep(0.005)
            os.kill(pids[-1], signal.SIGKILL)
            t.join()
            statuses.append(result["s"])
        else:
            os.kill(pids[-1], signal.SIGKILL)
            while any(p == pids[-1] for p in server.engine_pids()) and rss_kb(pids[-1]):
                time.sleep(0.001)
        statuses.append(request(port, "POST", "/translate", form("The house is red."))[0])
    return statuses


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--server", help="server binary")
    p.add_argument("--engine", choices=["apertium", "fake"],
                   default="apertium" if os.path.exists(f"{MODES}/eng-spa.mode") else "fake")
    p.add_argument("--slow", type=int, default=500)
    p.add_argument("--heavy", type=int, default=2)
    p.add_argument("--heavy-connections", type=int, default=4)
    p.add_argument("--ordinary", type=int, default=300, help="ordinary requests under abuse")
    p.add_argument("--burst", type=int, default=1000)
    p.add_argument("--seconds", type=float, default=5, help="per throughput run")
    p.add_argument("--quick", action="store_true", help="short checks, exit 1 on a failure")
    a = p.parse_args()
    if a.quick:
        a.engine, a.slow, a.heavy, a.ordinary, a.burst = "fake", 40, 1, 20, 200
    if not a.server:
        for candidate in ("build/native/bench/quillon-server-bench",
                          "build/native/server/quillon-server"):
            if os.path.exists(os.path.join(root, candidate)):
                a.server = os.path.join(root, candidate)
                break
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAILED:", what)

    extra = ["--head-timeout-ms", "1000"] if a.quick else []
    server = Server(a.server, a.engine, extra)
    port = server.port
    print(f"server {a.server} on port {port}, engine {a.engine}, {os.cpu_count()} cores")
    slow_addresses = [f"127.0.1.{i}" for i in range(1, 21)]
    try:
        peak = Peak(server)
        peak.start()
        request(port, "POST", "/translate", form("warm up"))
        rss0, threads0, engines0 = server.status()
        print(f"idle: rss {rss0} kB, threads {threads0}, engine processes {engines0} kB")

        alone, fails = ordinary(port, max(20, a.ordinary // 3))
        print(latency_line("ordinary requests alone", alone))
        check(not fails, f"ordinary requests alone failed: {fails}")

        if not a.quick:
            for keep in (False, True):
                rate, errors = throughput(port, a.seconds, keep)
                print(f"throughput {'with' if keep else 'without'} keep-alive: {rate:.0f} "
                      f"requests/s, {errors} errors (4 clients, short translations)")

        slow = SlowClients(port, a.slow, 1.0 if not a.quick else 0.05, slow_addresses)
        slow.start()
        heavy = [HeavyClient(port, f"127.0.2.{i + 1}", a.heavy_connections, 64 * 1024 - 100)
                 for i in range(a.heavy)]
        for h in heavy:
            h.start()
        time.sleep(0 if a.quick else 2)  # let the slow ones fill up their connections
        under, fails = ordinary(port, a.ordinary)
        print(latency_line(f"ordinary requests with {a.slow} slow and {a.heavy} heavy clients",
                           under))
        check(not fails, f"ordinary requests under abuse failed: {fails}")
        if not a.quick:
            check(percentile(under, 99) < 0.2, "p99 under abuse is 200 ms or more")
        # Every slow client is cut off with 408 at its head deadline.
        cut = sum(slow.answered.acquire(timeout=60) for _ in range(a.slow))
        check(cut == a.slow, f"only {cut} of {a.slow} slow clients were cut off")
        slow.stopping.set()
        for h in heavy:
            h.stopping.set()
        slow.join()
        for h in heavy:
            h.join()
        print(f"slow clients: answers {slow.statuses}, closed without answer {slow.silent_closes}")
        check(set(slow.statuses) <= {"HTTP/1.1 408 Request Timeout",
                                    "HTTP/1.1 503 Service Unavailable"},
              "slow clients got other answers")
        check(slow.silent_closes == 0, "slow clients closed without an answer")
        for i, h in enumerate(heavy):
            print(latency_line(f"heavy client {i + 1} ({h.statuses})", h.times))
            check(0 not in h.statuses, "a heavy client got no answer")

        one = burst(port, a.burst, ["127.0.0.1"])
        print(f"{a.burst} connections at once from one address: {one}")
        spread = burst(port, a.burst, [f"127.0.3.{i + 1}" for i in range(32)])
        print(f"{a.burst} connections at once from 32 addresses: {spread}")
        for outcome in (one, spread):
            check(set(outcome) <= {"HTTP/1.1 200 OK", "HTTP/1.1 503 Service Unavailable"},
                  "a connection of the burst was neither served nor refused with 503")

        for name, line, took in oversized(port):
            print(f"{name}: {line!r} in {took * 1000:.1f} ms")
            check(line.startswith("HTTP/1.1 " + name[:3]), f"{name}: got {line!r}")

        statuses = kill_engine(server, port, 1 if a.quick else 3)
        print(f"engine process killed (idle, then busy, each followed by a request): {statuses}")
        check(statuses.count(503) <= (1 if a.quick else 3), "a killed engine cost more than one 503 each")
        check(statuses[-1] == 200, "the request after a killed engine did not translate")

        peak.stop()
        print(f"peak: rss {peak.rss} kB (engine processes {peak.engines} kB), "
              f"threads {peak.threads}")
        check(peak.threads <= threads0 + 2, "threads grew with the connections")
    finally:
        server.stop()
    if failures:
        print(f"{len(failures)} check(s) failed; server log in {server.dir}/server.log")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
