#!/usr/bin/env python3
"""A TCP relay that behaves like a slow network link between a client and a server on this
machine: each direction delays what passes by a fixed one-way time and caps its rate, so
that round trips and transfer times cost what they cost over a real link.

Usage: latency_relay.py --target HOST:PORT [--listen HOST:PORT] [--delay-ms MS]
                        [--rate-mbit MBIT]

Listens on --listen (default 127.0.0.1:0, a free port) and prints one line
"listening on HOST:PORT" once it accepts connections; each connection it accepts gets a
connection of its own to --target. Defaults: 25 ms each way (a round trip of 50 ms) and
100 Mbit/s each way.

Each direction is a link of its own: a chunk read at time t needs len/rate to pass the link
once the link is free, then the delay to arrive, so it leaves at
    max(t, the previous chunk's end of serialisation) + len / rate + delay,
in the order it came. A new connection costs one round trip before its first bytes reach
the server, as the handshake would on the link. What waits in a direction is bounded (twice
the bytes the link holds in flight, at least 1 MiB): past that the relay stops reading that
side, and TCP's own flow control holds the sender back.
"""

import argparse
import asyncio
import collections
import socket
import sys
import time

READ_SIZE = 65536


class Direction:
    """One direction of a connection: a reader that stamps what arrives and a writer that
    hands it on at its time."""

    def __init__(self, reader, writer, delay, bytes_per_second, bound, not_before):
        self.reader = reader
        self.writer = writer
        self.delay = delay
        self.bytes_per_second = bytes_per_second
        self.bound = bound
        self.link_free = not_before  # when the link has serialised everything before
        self.queue = collections.deque()  # (departure, bytes or None at the end)
        self.queued_bytes = 0
        self.changed = asyncio.Event()  # something queued or taken

    async def read(self):
        try:
            while True:
                while self.queued_bytes >= self.bound:
                    self.changed.clear()
                    await self.changed.wait()
                data = await self.reader.read(READ_SIZE)
                now = time.monotonic()
                if not data:
                    self.queue.append((max(now, self.link_free) + self.delay, None))
                    self.changed.set()
                    return
                self.link_free = max(now, self.link_free) + len(data) / self.bytes_per_second
                self.queue.append((self.link_free + self.delay, data))
                self.queued_bytes += len(data)
                self.changed.set()
        except (ConnectionError, OSError):
            self.queue.append((time.monotonic(), None))
            self.changed.set()

    async def write(self):
        while True:
            while not self.queue:
                self.changed.clear()
                await self.changed.wait()
            departure, data = self.queue[0]
            wait = departure - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            self.queue.popleft()
            if data is None:
                if self.writer.can_write_eof():
                    self.writer.write_eof()
                return
            self.queued_bytes -= len(data)
            self.changed.set()
            self.writer.write(data)
            await self.writer.drain()


async def relay(client_reader, client_writer, args):
    accepted = time.monotonic()
    try:
        server_reader, server_writer = await asyncio.open_connection(args.target_host,
                                                                      args.target_port)
    except OSError as error:
        print(f"latency_relay: cannot reach {args.target_host}:{args.target_port}: {error}",
              file=sys.stderr, flush=True)
        client_writer.close()
        return
    for writer in (client_writer, server_writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    bytes_per_second = args.rate_mbit * 1e6 / 8
    bound = max(1 << 20, int(2 * bytes_per_second * args.delay))
    # The client may send as soon as its handshake is done: half a round trip after it began,
    # the other half before the first bytes reach the server.
    upstream = Direction(client_reader, server_writer, args.delay, bytes_per_second, bound,
                         accepted + 2 * args.delay)
    downstream = Direction(server_reader, client_writer, args.delay, bytes_per_second, bound,
                           accepted)
    tasks = [asyncio.ensure_future(step()) for step in
             (upstream.read, upstream.write, downstream.read, downstream.write)]
    try:
        # A direction ends with its writer; a reset ends the connection.
        await asyncio.gather(*tasks)
    except (ConnectionError, OSError):
        pass
    finally:
        for task in tasks:
            task.cancel()
        for writer in (client_writer, server_writer):
            writer.close()


async def serve(args):
    server = await asyncio.start_server(lambda r, w: relay(r, w, args), args.listen_host,
                                        args.listen_port, reuse_address=True)
    host, port = server.sockets[0].getsockname()[:2]
    print(f"listening on {host}:{port}", flush=True)
    async with server:
        await server.serve_forever()


def host_port(text):
    host, _, port = text.rpartition(":")
    if not host or not port.isdigit():
        raise argparse.ArgumentTypeError(f"{text!r} is not HOST:PORT")
    return host, int(port)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=host_port, required=True)
    parser.add_argument("--listen", type=host_port, default=("127.0.0.1", 0))
    parser.add_argument("--delay-ms", type=float, default=25.0, help="one way (default 25)")
    parser.add_argument("--rate-mbit", type=float, default=100.0, help="each way (default 100)")
    args = parser.parse_args()
    if args.delay_ms < 0 or args.rate_mbit <= 0:
        parser.error("the delay must not be negative and the rate must be positive")
    args.target_host, args.target_port = args.target
    args.listen_host, args.listen_port = args.listen
    args.delay = args.delay_ms / 1000
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
