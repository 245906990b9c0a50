#!/usr/bin/env python3
"""A TDS 7.4 test server over SQLite files, for the tests of the SQL Server paths.

It speaks what FreeTDS's ODBC driver sends for the program: PRELOGIN (TLS inside it when the
server has a certificate and the client does not turn encryption off, as SQL Server does), LOGIN7
with a SQL login, SQL batches, the RPCs sp_executesql, sp_prepexec/sp_execute/sp_unprepare and
the server cursor procedures, PLP values both ways, image/text/ntext with text pointers, and
ATTENTION (also while a request runs, which stops its statement). The SQL it runs, transactions
included, is in tsql.py. Anything it does not know gets a SQL Server error.

    tds_server.py --root DIR --port N --login NAME --password-file FILE
                  [--tls-cert PEM --tls-key KEY] [--tls-decline]
"""

import argparse
import os
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import traceback

import tsql

# Packet types
SQL_BATCH, RPC, REPLY, ATTENTION, LOGIN7, PRELOGIN = 0x01, 0x03, 0x04, 0x06, 0x10, 0x12
# Done statuses
DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20
# Latin1_General_CI_AS: code page 1252
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SERVER_NAME = "TIRVASSO-TDS"
TEXT_POINTER = bytes(range(1, 17))
TIMESTAMP = bytes(8)

# Procedure ids of the RPCs
SP_CURSOROPEN, SP_CURSORFETCH, SP_CURSOROPTION, SP_CURSORCLOSE = 2, 7, 8, 9
SP_EXECUTESQL, SP_PREPARE, SP_EXECUTE, SP_PREPEXEC, SP_UNPREPARE = 10, 11, 12, 13, 15
PROCEDURE_NAMES = {"sp_cursoropen": 2, "sp_cursorfetch": 7, "sp_cursoroption": 8, "sp_cursorclose": 9, "sp_executesql": 10,
                   "sp_prepare": 11, "sp_execute": 12, "sp_prepexec": 13, "sp_unprepare": 15}


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


# --- writing tokens ---------------------------------------------------------------------------

class Tokens:
    def __init__(self):
        self.data = bytearray()

    def envchange(self, kind, new, old):
        body = bytes([kind]) + new + old
        self.data += b"\xE3" + struct.pack("<H", len(body)) + body

    def message(self, token, number, text, severity, state=1):
        body = (struct.pack("<iBB", number, state, severity) + us_varchar(text) + b_varchar(SERVER_NAME) +
                b_varchar("") + struct.pack("<i", 1))
        self.data += bytes([token]) + struct.pack("<H", len(body)) + body

    def info(self, number, text):
        self.message(0xAB, number, text, 0)

    def error(self, error):
        self.message(0xAA, error.number, error.message, error.severity, error.state)

    def loginack(self):
        body = b"\x01" + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server") + bytes([15, 0, 0x10, 0x00])
        self.data += b"\xAD" + struct.pack("<H", len(body)) + body

    def done(self, token, status, command=0xC1, count=0):
        self.data += bytes([token]) + struct.pack("<HHQ", status, command, count)

    def returnstatus(self, value):
        self.data += b"\x79" + struct.pack("<i", value)

    def returnvalue(self, ordinal, name, value):
        self.data += (b"\xAC" + struct.pack("<H", ordinal) + b_varchar(name) + b"\x01" + struct.pack("<IH", 0, 0x0009) +
                      b"\x26\x04" + (b"\x00" if value is None else b"\x04" + struct.pack("<i", value)))

    def colmetadata(self, columns):
        if not columns:
            self.data += b"\x81\xFF\xFF"
            return
        self.data += b"\x81" + struct.pack("<H", len(columns))
        for column in columns:
            flags = (0x0001 if column.nullable else 0) | 0x0008 | (0x0010 if column.identity else 0)
            self.data += struct.pack("<IH", 0, flags) + type_info(column)
            if wire_type(column) in ("image", "text", "ntext"):
                self.data += b"\x01" + us_varchar(column.table or "")
            self.data += b_varchar(column.name)

    def row(self, columns, values):
        self.data += b"\xD1"
        for column, value in zip(columns, values):
            self.data += encode_value(column, value)


def wire_type(column):
    """The type a column travels as: the few the server speaks, the rest as text."""
    name = column.type_name
    if name in ("tinyint", "smallint", "int", "bigint", "bit", "float", "real", "image", "text", "ntext"):
        return name
    if name in ("nvarchar", "nchar", "sysname"):
        return "nvarchar"
    if name in ("varchar", "char"):
        return "varchar"
    if name in ("varbinary", "binary"):
        return "varbinary"
    if name in ("decimal", "numeric"):
        return "float"
    return "nvarchar"


INT_SIZES = {"tinyint": 1, "smallint": 2, "int": 4, "bigint": 8}


def is_max(column):
    return column.length is not None and column.length < 0


def type_info(column):
    kind = wire_type(column)
    if kind in INT_SIZES:
        return bytes([0x26, INT_SIZES[kind]])
    if kind == "bit":
        return b"\x68\x01"
    if kind in ("float", "real"):
        return bytes([0x6D, 8 if kind == "float" else 4])
    if kind == "image":
        return b"\x22" + struct.pack("<i", 0x7FFFFFFF)
    if kind == "text":
        return b"\x23" + struct.pack("<i", 0x7FFFFFFF) + COLLATION
    if kind == "ntext":
        return b"\x63" + struct.pack("<i", 0x7FFFFFFE) + COLLATION
    length = column.length if column.length is not None else 4000
    if kind == "nvarchar":
        return b"\xE7" + struct.pack("<H", 0xFFFF if is_max(column) else min(2 * length, 8000)) + COLLATION
    if kind == "varchar":
        return b"\xA7" + struct.pack("<H", 0xFFFF if is_max(column) else min(length, 8000)) + COLLATION
    return b"\xA5" + struct.pack("<H", 0xFFFF if is_max(column) else min(length, 8000))


def value_bytes(kind, value):
    """A character or binary value as the bytes it travels as."""
    if kind in ("nvarchar", "ntext"):
        text = value if isinstance(value, str) else value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        return text.encode("utf-16-le", "surrogatepass")
    if kind in ("varchar", "text"):
        text = value if isinstance(value, str) else value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        return text.encode("cp1252", "replace")
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8")


def encode_value(column, value):
    kind = wire_type(column)
    if kind in INT_SIZES or kind == "bit":
        size = INT_SIZES.get(kind, 1)
        if value is None:
            return b"\x00"
        return bytes([size]) + int(value).to_bytes(size, "little", signed=kind != "bit" and kind != "tinyint")
    if kind in ("float", "real"):
        if value is None:
            return b"\x00"
        return b"\x08" + struct.pack("<d", float(value)) if kind == "float" else b"\x04" + struct.pack("<f", float(value))
    if kind in ("image", "text", "ntext"):
        if value is None:
            return b"\x00"
        data = value_bytes(kind, value)
        return b"\x10" + TEXT_POINTER + TIMESTAMP + struct.pack("<i", len(data)) + data
    if is_max(column):
        if value is None:
            return b"\xFF" * 8
        data = value_bytes(kind, value)
        out = bytearray(struct.pack("<Q", len(data)))
        for start in range(0, len(data), 65536):
            piece = data[start:start + 65536]
            out += struct.pack("<I", len(piece)) + piece
        return bytes(out + b"\x00\x00\x00\x00")
    if value is None:
        return b"\xFF\xFF"
    data = value_bytes(kind, value)[:8000]
    return struct.pack("<H", len(data)) + data


# --- reading requests -------------------------------------------------------------------------

class Reader:
    def __init__(self, data, position=0):
        self.data = data
        self.position = position

    def take(self, size):
        if self.position + size > len(self.data):
            raise tsql.SqlError(8009, "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect.")
        piece = self.data[self.position:self.position + size]
        self.position += size
        return piece

    def unpack(self, form):
        return struct.unpack(form, self.take(struct.calcsize(form)))[0]

    def at_end(self):
        return self.position >= len(self.data)

    def skip_all_headers(self):
        total = struct.unpack_from("<I", self.data, self.position)[0]
        self.position += total

    def b_varchar(self):
        return self.take(2 * self.unpack("<B")).decode("utf-16-le")

    def type_info(self):
        kind = self.unpack("<B")
        info = {"type": kind, "plp": False, "collation": None, "scale": 0}
        if kind in FIXED_TYPES:
            return info
        if kind in (0x26, 0x68, 0x6D, 0x24, 0x6E, 0x6F):
            info["size"] = self.unpack("<B")
        elif kind in (0x6A, 0x6C):
            info["size"] = self.unpack("<B")
            self.unpack("<B")
            info["scale"] = self.unpack("<B")
        elif kind == 0x28:
            pass
        elif kind in (0x29, 0x2A, 0x2B):
            info["scale"] = self.unpack("<B")
        elif kind in (0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF):
            info["size"] = self.unpack("<H")
            info["plp"] = info["size"] == 0xFFFF
            if kind in (0xA7, 0xAF, 0xE7, 0xEF):
                info["collation"] = self.take(5)
        elif kind in (0x22, 0x23, 0x63):
            info["size"] = self.unpack("<i")
            if kind != 0x22:
                info["collation"] = self.take(5)
        else:
            raise tsql.SqlError(8016, "The incoming TDS RPC protocol stream is incorrect: data type 0x%02X is not supported here." % kind)
        return info

    def value(self, info):
        kind = info["type"]
        if kind in FIXED_TYPES:
            return decode_fixed(kind, self.take(FIXED_TYPES[kind]))
        if info["plp"]:
            total = self.unpack("<Q")
            if total == 0xFFFFFFFFFFFFFFFF:
                return None
            pieces = []
            while True:
                size = self.unpack("<I")
                if size == 0:
                    break
                pieces.append(self.take(size))
            return decode_text(kind, b"".join(pieces))
        if kind in (0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF):
            size = self.unpack("<H")
            return None if size == 0xFFFF else decode_text(kind, self.take(size))
        if kind in (0x22, 0x23, 0x63):
            size = self.unpack("<i")
            return None if size < 0 else decode_text(kind, self.take(size))
        if kind == 0x28:
            size = self.unpack("<B")
            return None if size == 0 else self.take(size).hex()
        size = self.unpack("<B")
        if size == 0:
            return None
        data = self.take(size)
        if kind == 0x26:
            return int.from_bytes(data, "little", signed=True)
        if kind == 0x68:
            return data[0]
        if kind == 0x6D:
            return struct.unpack("<f" if size == 4 else "<d", data)[0]
        if kind in (0x6A, 0x6C):
            magnitude = int.from_bytes(data[1:], "little")
            number = magnitude if data[0] else -magnitude
            return number if info["scale"] == 0 else number / 10 ** info["scale"]
        return data.hex()


FIXED_TYPES = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3B: 4, 0x3E: 8, 0x3A: 4, 0x3D: 8, 0x3C: 8, 0x7A: 4}


def decode_fixed(kind, data):
    if kind in (0x30, 0x32):
        return data[0]
    if kind in (0x34, 0x38, 0x7F):
        return int.from_bytes(data, "little", signed=True)
    if kind == 0x3B:
        return struct.unpack("<f", data)[0]
    if kind == 0x3E:
        return struct.unpack("<d", data)[0]
    return data.hex()


def decode_text(kind, data):
    if kind in (0xE7, 0xEF, 0x63):
        return data.decode("utf-16-le", "surrogatepass")
    if kind in (0xA7, 0xAF, 0x23):
        return data.decode("cp1252", "replace")
    return bytes(data)


class Parameter:
    def __init__(self, name, output, value):
        self.name = name
        self.output = output
        self.value = value


def read_rpc(payload):
    """The procedure calls of one RPC request: [(procedure id or name, [Parameter])]."""
    reader = Reader(payload)
    reader.skip_all_headers()
    calls = []
    while not reader.at_end():
        length = reader.unpack("<H")
        procedure = reader.unpack("<H") if length == 0xFFFF else reader.take(2 * length).decode("utf-16-le").lower()
        procedure = PROCEDURE_NAMES.get(procedure, procedure)
        reader.unpack("<H")  # option flags
        parameters = []
        while not reader.at_end() and reader.data[reader.position] not in (0x80, 0xFF):
            name = reader.b_varchar()
            status = reader.unpack("<B")
            info = reader.type_info()
            parameters.append(Parameter(name, bool(status & 0x01), reader.value(info)))
        if not reader.at_end():
            reader.take(1)
        calls.append((procedure, parameters))
    return calls


def read_login(payload):
    def text(offset_at):
        offset, length = struct.unpack_from("<HH", payload, offset_at)
        return payload[offset:offset + 2 * length]

    def unscramble(data):
        return bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in data)

    packet_size = struct.unpack_from("<I", payload, 8)[0]
    return {
        "packet_size": packet_size,
        "user": text(40).decode("utf-16-le"),
        "password": unscramble(text(44)).decode("utf-16-le", "replace"),
        "database": text(68).decode("utf-16-le"),
        "sspi": sspi_token(payload),
    }


def sspi_token(payload):
    offset, length = struct.unpack_from("<HH", payload, 78)
    if length == 0xFFFF:
        length = struct.unpack_from("<I", payload, 90)[0]
    return payload[offset:offset + length]


def accept_kerberos(token):
    """The user a Kerberos (GSSAPI) login token names, and the server's answer token; None when refused.

    The service's key comes from the keytab KRB5_KTNAME names, the realm from KRB5_CONFIG.
    """
    try:
        import gssapi
    except ImportError:
        return None
    try:
        context = gssapi.SecurityContext(creds=gssapi.Credentials(usage="accept"), usage="accept")
        answer = context.step(token)
        if not context.complete:
            return None
        return str(context.initiator_name), answer or b""
    except gssapi.exceptions.GSSError as error:
        print("kerberos login refused: %s" % error, file=sys.stderr, flush=True)
        return None


# --- one client connection --------------------------------------------------------------------

# PRELOGIN's ENCRYPTION option
ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3


class TlsChannel:
    """The connection after its TLS handshake: TDS packets ride in TLS records on the socket."""

    def __init__(self, sock, tls, incoming, outgoing):
        self.sock, self.tls, self.incoming, self.outgoing = sock, tls, incoming, outgoing

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def recv(self, size):
        while True:
            try:
                return self.tls.read(size)
            except ssl.SSLWantReadError:
                raw = self.sock.recv(16384)
                if not raw:
                    return b""
                self.incoming.write(raw)
            except ssl.SSLError:
                return b""

    def sendall(self, data):
        self.tls.write(data)
        self.flush()

class Client(socketserver.BaseRequestHandler):
    def setup(self):
        self.packet_size = 4096
        self.packet_id = 1
        self.session = None
        self.prepared = {}
        self.cursors = {}
        self.next_handle = 1
        # An attention that comes while a request runs stops its statement, as SQL Server's does: a
        # watcher looks at the socket meanwhile (the request's own thread is busy in SQLite).
        self.watch = threading.Condition()
        self.executing = False
        self.attention_seen = False
        self.closing = False
        self.watcher = None
        # The socket, or once TLS is up the TLS channel over it.
        self.channel = self.request

    def finish(self):
        with self.watch:
            self.closing = True
            self.watch.notify_all()

    def watch_for_attention(self):
        while True:
            with self.watch:
                while not self.executing and not self.closing:
                    self.watch.wait()
                if self.closing:
                    return
            try:
                readable, _, _ = select.select([self.request], [], [], 0.05)
                head = self.request.recv(1, socket.MSG_PEEK) if readable else None
            except (OSError, ValueError):
                return
            if head is None:
                continue
            with self.watch:
                if head == bytes([ATTENTION]) and self.executing and not self.attention_seen:
                    self.attention_seen = True
                    if self.server.trace:
                        print("attention while running", file=sys.stderr, flush=True)
                    self.session.connection.interrupt()
                # Anything else (or the client gone) waits for the request's thread.
                while self.executing and not self.closing:
                    self.watch.wait()

    def handle(self):
        try:
            while True:
                kind, payload = self.read_message()
                if kind is None:
                    return
                if kind == ATTENTION:
                    if self.server.trace:
                        print("attention", file=sys.stderr, flush=True)
                    # Nothing runs: what the attention came with or after has been answered.
                    out = Tokens()
                    out.done(0xFD, DONE_ATTN, 0)
                    self.send(out)
                elif kind == PRELOGIN:
                    if not self.prelogin(payload):
                        return
                elif kind == LOGIN7:
                    if not self.login(payload):
                        return
                elif kind in (SQL_BATCH, RPC) and self.session:
                    self.request_of(kind, payload)
                elif kind == "ignored":
                    continue
                else:
                    return
        except (ConnectionError, OSError):
            pass
        finally:
            if self.session:
                self.session.close()

    def recv_exact(self, size):
        data = bytearray()
        while len(data) < size:
            piece = self.channel.recv(size - len(data))
            if not piece:
                raise ConnectionError("closed")
            data += piece
        return bytes(data)

    def read_message(self):
        """A whole request, or ATTENTION on its own.

        FreeTDS sends a Cancel that comes while it writes a request between two of the request's
        packets, and then the rest of the request: that request is cancelled, and its attention
        is answered once the request has come whole.
        """
        payload = bytearray()
        cancelled = False
        while True:
            try:
                header = self.recv_exact(8)
            except ConnectionError:
                return None, None
            kind, status, length = struct.unpack(">BBH", header[:4])
            body = self.recv_exact(length - 8)
            if kind == ATTENTION:
                if not payload:
                    return ATTENTION, b""
                cancelled = True
                continue
            payload += body
            if status & 0x02:
                return (ATTENTION if cancelled else "ignored"), b""
            if status & 0x01:
                return (ATTENTION if cancelled else kind), bytes(payload)

    def send(self, tokens):
        data = bytes(tokens.data)
        room = self.packet_size - 8
        position = 0
        while True:
            piece = data[position:position + room]
            position += len(piece)
            last = position >= len(data)
            header = struct.pack(">BBHHBB", REPLY, 0x01 if last else 0x00, len(piece) + 8, 0, self.packet_id, 0)
            self.packet_id = (self.packet_id + 1) % 256
            self.channel.sendall(header + piece)
            if last:
                return

    @staticmethod
    def client_encryption(payload):
        """The ENCRYPTION option of the client's PRELOGIN (ENCRYPT_OFF when absent)."""
        position = 0
        while position + 5 <= len(payload) and payload[position] != 0xFF:
            option, offset, length = struct.unpack(">BHH", payload[position:position + 5])
            if option == 0x01 and length >= 1 and offset < len(payload):
                return payload[offset]
            position += 5
        return ENCRYPT_OFF

    def prelogin(self, payload):
        """Answers PRELOGIN; with a certificate, and unless the client cannot encrypt, the whole
        connection is encrypted (as a server that forces encryption does). False when the TLS
        handshake failed."""
        wanted = self.client_encryption(payload)
        context = self.server.tls_context
        encrypt = context is not None and wanted != ENCRYPT_NOT_SUP
        answer = ENCRYPT_ON if encrypt else ENCRYPT_NOT_SUP
        options = [(0x00, bytes([15, 0, 0x10, 0x00, 0, 0])), (0x01, bytes([answer])), (0x02, b"\x00"), (0x04, b"\x00")]
        head_size = 5 * len(options) + 1
        head, body = bytearray(), bytearray()
        for option, value in options:
            head += struct.pack(">BHH", option, head_size + len(body), len(value))
            body += value
        out = Tokens()
        out.data = head + b"\xFF" + body
        self.send(out)
        return self.start_tls(context) if encrypt else True

    def start_tls(self, context):
        """The TLS handshake, its records carried in PRELOGIN packets both ways as TDS does; after
        it, TLS records go on the socket as they are."""
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(incoming, outgoing, server_side=True)
        while True:
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                done = False
            except ssl.SSLError as error:
                if self.server.trace:
                    print("TLS handshake failed: %s" % error, file=sys.stderr, flush=True)
                return False
            data = outgoing.read()
            if data:
                self.request.sendall(struct.pack(">BBHHBB", PRELOGIN, 0x01, len(data) + 8, 0, self.packet_id, 0) + data)
                self.packet_id = (self.packet_id + 1) % 256
            if done:
                break
            header = self.recv_exact(8)
            kind, status, length = struct.unpack(">BBH", header[:4])
            incoming.write(self.recv_exact(length - 8))
        self.channel = TlsChannel(self.request, tls, incoming, outgoing)
        if self.server.trace:
            print("TLS up: %s" % tls.version(), file=sys.stderr, flush=True)
        return True

    def login(self, payload):
        login = read_login(payload)
        out = Tokens()
        server = self.server
        if login["sspi"]:
            accepted = accept_kerberos(login["sspi"])
            if accepted is None or accepted[0] != server.kerberos_user:
                out.error(tsql.SqlError(18452, "Login failed. The login is from an untrusted domain and cannot be used "
                                               "with Integrated authentication.", 14))
                out.done(0xFD, DONE_ERROR, 0)
                self.send(out)
                return False
            login["user"] = accepted[0]
            if accepted[1]:
                out.data += b"\xED" + struct.pack("<H", len(accepted[1])) + accepted[1]
        elif login["user"] != server.login or login["password"] != server.password:
            out.error(tsql.SqlError(18456, "Login failed for user '%s'." % login["user"], 14))
            out.done(0xFD, DONE_ERROR, 0)
            self.send(out)
            return False
        try:
            self.session = tsql.Session(server.root, login["database"] or "master")
        except tsql.SqlError as error:
            out.error(tsql.SqlError(4060, 'Cannot open database "%s" requested by the login. The login failed.'
                                    % login["database"], 11))
            out.error(tsql.SqlError(18456, "Login failed for user '%s'." % login["user"], 14))
            out.done(0xFD, DONE_ERROR, 0)
            self.send(out)
            return False
        if 512 <= login["packet_size"] <= 32767:
            self.packet_size = login["packet_size"]
        out.envchange(1, b_varchar(self.session.database), b_varchar("master"))
        out.info(5701, "Changed database context to '%s'." % self.session.database)
        out.envchange(7, bytes([5]) + COLLATION, b"\x00")
        out.envchange(2, b_varchar("us_english"), b_varchar(""))
        out.info(5703, "Changed language setting to us_english.")
        out.loginack()
        out.envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
        out.data += b"\xAE\xFF"  # FEATUREEXTACK: nothing taken up
        out.done(0xFD, 0, 0)
        self.send(out)
        return True

    # --- requests ---

    def request_of(self, kind, payload):
        if self.watcher is None:
            self.watcher = threading.Thread(target=self.watch_for_attention, daemon=True)
            self.watcher.start()
        with self.watch:
            self.executing = True
            self.attention_seen = False
            self.watch.notify_all()
        try:
            out = self.answer_of(kind, payload)
        finally:
            with self.watch:
                self.executing = False
                stopped = self.attention_seen
                self.watch.notify_all()
        if stopped:
            # The statement was stopped: its answer is only the attention's acknowledgement.
            self.session.interrupted()
            if self.read_message()[0] != ATTENTION:
                raise ConnectionError("closed")
            out = Tokens()
            out.done(0xFD, DONE_ATTN, 0)
        self.send(out)

    def answer_of(self, kind, payload):
        out = Tokens()
        try:
            if kind == SQL_BATCH:
                reader = Reader(payload)
                reader.skip_all_headers()
                self.batch(out, payload[reader.position:].decode("utf-16-le", "surrogatepass"))
            else:
                for procedure, parameters in read_rpc(payload):
                    if self.server.trace:
                        print("rpc %s %s" % (procedure, [p.name for p in parameters]), file=sys.stderr, flush=True)
                    self.call(out, procedure, parameters)
        except Exception as error:  # a fault of the fixture fails the statement, not the connection
            if not isinstance(error, tsql.SqlError):
                traceback.print_exc()
                error = tsql.SqlError(50000, "The TDS test server failed: %r" % error)
            elif self.server.trace:
                print("error %d: %s" % (error.number, error), file=sys.stderr, flush=True)
            out.error(error)
            out.done(0xFD if kind == SQL_BATCH else 0xFE, DONE_ERROR, 0)
        return out

    def batch(self, out, sql):
        self.session.begin_scope()
        if self.server.trace:
            print("batch %r" % sql[:300], file=sys.stderr, flush=True)
        before = self.session.database
        results = self.session.execute_batch(sql)
        if self.session.database != before:
            out.envchange(1, b_varchar(self.session.database), b_varchar(before))
            out.info(5701, "Changed database context to '%s'." % self.session.database)
        if not results:
            out.done(0xFD, 0, 0)
        for index, result in enumerate(results):
            more = DONE_MORE if index + 1 < len(results) else 0
            self.result(out, 0xFD, result, more)

    @staticmethod
    def result(out, token, result, more):
        if isinstance(result, tsql.ResultSet):
            out.colmetadata(result.columns)
            for row in result.rows:
                out.row(result.columns, row)
            out.done(token, more | DONE_COUNT, 0xC1, len(result.rows))
        elif result.count is None:
            out.done(token, more, 0xC1 if result.command == "other" else 0)
        else:
            commands = {"insert": 0xC3, "update": 0xC5, "delete": 0xC4}
            out.done(token, more | DONE_COUNT, commands.get(result.command, 0xC1), max(result.count, 0))

    def call(self, out, procedure, parameters):
        self.session.begin_scope()
        outputs = []
        results = []
        if procedure == SP_EXECUTESQL:
            results = self.run(parameters[0].value, parameters[2:])
        elif procedure in (SP_PREPEXEC, SP_PREPARE):
            handle = self.new_handle()
            statement = parameters[2].value  # after @handle and @params in both
            self.prepared[handle] = statement
            outputs.append((0, parameters[0].name, handle))
            if procedure == SP_PREPEXEC:
                results = self.run(statement, parameters[3:])
        elif procedure == SP_EXECUTE:
            statement = self.prepared.get(parameters[0].value)
            if statement is None:
                raise tsql.SqlError(8179, "Could not find prepared statement with handle %s." % parameters[0].value)
            results = self.run(statement, parameters[1:])
        elif procedure == SP_UNPREPARE:
            self.prepared.pop(parameters[0].value, None)
        elif procedure == SP_CURSOROPEN:
            parameters_of_statement = parameters[6:] if len(parameters) > 5 else []
            answer = self.run(parameters[1].value, parameters_of_statement)
            result = next((r for r in answer if isinstance(r, tsql.ResultSet)), None)
            if result is None:
                raise tsql.SqlError(16937, "A server cursor cannot be opened on the given statement or statements.")
            handle = self.new_handle()
            self.cursors[handle] = [result, 0]
            out.colmetadata(result.columns)
            out.done(0xFF, DONE_MORE, 0xC1, 0)
            outputs += [(0, parameters[0].name, handle), (2, parameters[2].name, parameters[2].value),
                        (3, parameters[3].name, parameters[3].value), (4, parameters[4].name, len(result.rows))]
        elif procedure == SP_CURSORFETCH:
            cursor = self.cursors.get(parameters[0].value)
            if cursor is None:
                raise tsql.SqlError(16916, "A cursor with the name '%s' does not exist." % parameters[0].value)
            result, position = cursor
            wanted = parameters[3].value if len(parameters) > 3 and parameters[3].value else 1
            rows = result.rows[position:position + wanted]
            cursor[1] = position + len(rows)
            results = [tsql.ResultSet(result.columns, rows)]
        elif procedure == SP_CURSOROPTION:
            if parameters[0].value not in self.cursors:
                raise tsql.SqlError(16916, "A cursor with the name '%s' does not exist." % parameters[0].value)
        elif procedure == SP_CURSORCLOSE:
            self.cursors.pop(parameters[0].value, None)
        else:
            raise tsql.SqlError(2812, "Could not find stored procedure '%s'." % procedure)
        for result in results:
            self.result(out, 0xFF, result, DONE_MORE)
        out.returnstatus(0)
        for ordinal, name, value in outputs:
            out.returnvalue(ordinal, name, value)
        out.done(0xFE, 0, 0xE0)

    def new_handle(self):
        self.next_handle += 1
        return self.next_handle

    def run(self, statement, parameters):
        # FreeTDS names the values of sp_executesql (@P1...) but sends those of the prepared
        # statements by position.
        values = {(p.name.lstrip("@") or "P%d" % index): p.value for index, p in enumerate(parameters, 1)}
        if self.server.trace:
            print("run %r %r" % (statement, {k: v if not isinstance(v, (bytes, str)) or len(v) < 64 else "<%d>" % len(v)
                                             for k, v in values.items()}), file=sys.stderr, flush=True)
        return self.session.execute_batch(statement, values)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Browser(socketserver.BaseRequestHandler):
    """SQL Server Browser's answer to an instance lookup (UDP 1434): the instance's TCP port."""

    def handle(self):
        request, sock = self.request
        if not request or request[0] not in (0x03, 0x04):
            return
        asked = request[1:].split(b"\x00")[0].decode("latin-1")
        instance = self.server.instance
        if request[0] == 0x04 and asked.upper() != instance.upper():
            return
        text = ("ServerName;%s;InstanceName;%s;IsClustered;No;Version;15.0.2000.5;tcp;%d;;"
                % (SERVER_NAME, instance, self.server.tcp_port)).encode("latin-1")
        sock.sendto(b"\x05" + struct.pack("<H", len(text)) + text, self.client_address)


def start_instance(instance, port):
    """The instance's own loopback address, where the Browser port and the TCP port are both ours."""
    import random
    for _ in range(50):
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254), random.randint(2, 254))
        try:
            browser = socketserver.ThreadingUDPServer((address, 1434), Browser)
        except OSError:
            continue
        try:
            tcp = Server((address, port), Client)
        except OSError:
            browser.server_close()
            continue
        browser.instance = instance
        browser.tcp_port = port
        for server in (browser, tcp):
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return address, tcp
    return None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--login", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--ready-file")
    parser.add_argument("--kerberos-user", help="the Kerberos principal taken for a Windows login")
    parser.add_argument("--instance", help="also answer as HOST\\INSTANCE on an address of its own")
    parser.add_argument("--tls-cert", help="the server's certificate (PEM): encryption is offered")
    parser.add_argument("--tls-key", help="its key")
    parser.add_argument("--tls-decline", action="store_true", help="decline encryption even with a certificate")
    arguments = parser.parse_args()
    with open(arguments.password_file, encoding="utf-8") as f:
        password = f.read().strip()
    master = os.path.join(arguments.root, "master.sqlite")
    if not os.path.exists(master):
        import sqlite3
        sqlite3.connect(master).close()
    server = Server(("127.0.0.1", arguments.port), Client)
    server.root = arguments.root
    server.login = arguments.login
    server.password = password
    server.trace = bool(os.environ.get("TIRVASSO_TDS_TRACE"))
    server.kerberos_user = arguments.kerberos_user
    server.tls_context = None
    if arguments.tls_cert and not arguments.tls_decline:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # TLS 1.2: its handshake ends with the server's Finished, so nothing of it comes after the
        # last PRELOGIN packet.
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.options |= ssl.OP_NO_TICKET
        context.load_cert_chain(arguments.tls_cert, arguments.tls_key)
        server.tls_context = context
    instance_address = None
    if arguments.instance:
        instance_address, instance_server = start_instance(arguments.instance, arguments.port)
        if instance_server:
            for name in ("root", "login", "password", "trace", "kerberos_user", "tls_context"):
                setattr(instance_server, name, getattr(server, name))
    if arguments.ready_file:
        with open(arguments.ready_file, "w") as f:
            f.write("ready %s\n" % (instance_address or ""))
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
