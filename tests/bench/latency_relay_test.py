#!/usr/bin/env python3
"""The relay of the latency benchmark (bench/latency_relay.py) behaves as a link: each
round trip costs twice the delay, bytes arrive intact and in order, the rate is capped, and
a side that stops reading holds the sender back instead of filling the relay's memory.

Usage: latency_relay_test.py [unittest arguments]; the relay is found beside this tree, or
at VODAREZAZUV_LATENCY_RELAY.
"""

import os
import pathlib
import socket
import statistics
import subprocess
import sys
import threading
import time
import unittest

RELAY = os.environ.get("VODAREZAZUV_LATENCY_RELAY") or str(
    pathlib.Path(__file__).resolve().parents[2] / "bench" / "latency_relay.py")


class Server:
    """A server on a free loopback port that runs serve(connection) for each connection."""

    def __init__(self, serve):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.serve = serve
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def close(self):
        self.socket.close()


def echo(connection):
    with connection:
        while data := connection.recv(65536):
            connection.sendall(data)


def never_read(connection):
    time.sleep(30)
    connection.close()


def receive_exactly(connection, size):
    data = bytearray()
    while len(data) < size:
        chunk = connection.recv(min(1 << 20, size - len(data)))
        if not chunk:
            break
        data += chunk
    return bytes(data)


class RelayTest(unittest.TestCase):
    def start(self, serve, delay_ms, rate_mbit):
        """A server running serve, and the relay in front of it; returns the relay's port."""
        server = Server(serve)
        self.addCleanup(server.close)
        relay = subprocess.Popen(
            [sys.executable, RELAY, "--target", f"127.0.0.1:{server.port}",
             "--delay-ms", str(delay_ms), "--rate-mbit", str(rate_mbit)],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(relay.wait)
        self.addCleanup(relay.kill)
        self.addCleanup(relay.stdout.close)
        line = relay.stdout.readline()
        self.assertTrue(line.startswith("listening on "), line)
        return int(line.rsplit(":", 1)[1])

    def connect(self, port):
        connection = socket.create_connection(("127.0.0.1", port))
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.addCleanup(connection.close)
        return connection

    def test_each_round_trip_costs_the_delay_both_ways_and_a_new_connection_one_more(self):
        port = self.start(echo, delay_ms=40, rate_mbit=100)
        began = time.monotonic()
        connection = self.connect(port)
        connection.sendall(b"?")
        self.assertEqual(receive_exactly(connection, 1), b"?")
        first = time.monotonic() - began
        times = []
        for byte in b"abcde":
            began = time.monotonic()
            connection.sendall(bytes([byte]))
            self.assertEqual(receive_exactly(connection, 1), bytes([byte]))
            times.append(time.monotonic() - began)
        self.assertGreaterEqual(first, 0.160)
        self.assertGreaterEqual(min(times), 0.080)
        # Loose above: the machine may be busy, but the relay adds no round trip of its own.
        self.assertLess(statistics.median(times), 0.150)

    def test_bytes_arrive_intact_and_in_order(self):
        port = self.start(echo, delay_ms=5, rate_mbit=1000)
        connection = self.connect(port)
        sent = os.urandom(4 << 20)

        def send():
            # Pieces of changing sizes, so that the relay's chunks do not line up with them.
            offset, size = 0, 1
            while offset < len(sent):
                connection.sendall(sent[offset:offset + size])
                offset += size
                size = size * 7 % 100003 + 1

        sender = threading.Thread(target=send)
        sender.start()
        received = receive_exactly(connection, len(sent))
        sender.join()
        self.assertEqual(len(received), len(sent))
        self.assertTrue(received == sent, "the bytes came back changed or out of order")

    def test_the_rate_is_capped(self):
        size = 2_000_000

        def send_and_close(connection):
            with connection:
                connection.sendall(bytes(size))

        port = self.start(send_and_close, delay_ms=5, rate_mbit=16)  # 2 MB/s
        began = time.monotonic()
        connection = self.connect(port)
        self.assertEqual(len(receive_exactly(connection, size)), size)
        seconds = time.monotonic() - began
        expected = size / 2e6
        self.assertGreaterEqual(seconds, 0.95 * expected)
        self.assertLess(seconds, 1.5 * expected + 1)

    def test_a_side_that_stops_reading_holds_the_sender_back(self):
        port = self.start(never_read, delay_ms=5, rate_mbit=1000)
        connection = self.connect(port)
        connection.setblocking(False)
        accepted = 0
        chunk = bytes(1 << 16)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            try:
                accepted += connection.send(chunk)
            except BlockingIOError:
                time.sleep(0.01)
        # The sockets' buffers on the way and the relay's bound, not what two seconds of
        # loopback would carry.
        self.assertLess(accepted, 64 << 20)


if __name__ == "__main__":
    unittest.main()
