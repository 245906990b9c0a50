"""The SQL side of the TDS test server: a few T-SQL statement shapes run on SQLite files.

Each database is one SQLite file, DIR/<name>.sqlite. Beside the user tables it keeps a side
catalog (tds_tables, tds_columns, tds_indexes, tds_index_columns) with the SQL Server types the
tables were declared with, and views over it that stand in for the system catalog the program
reads (sysobjects, syscolumns, systypes, sys.indexes, ...). A statement is accepted only when
it matches one of the shapes in SHAPES; everything else is answered with a SQL Server error.
"""

import os
import re
import sqlite3


class SqlError(Exception):
    def __init__(self, number, message, severity=16, state=1):
        super().__init__(message)
        self.number = number
        self.message = message
        self.severity = severity
        self.state = state


def syntax_error(near):
    return SqlError(102, "Incorrect syntax near '%s'." % near[:40], 15)


class Column:
    """A result column as it goes on the wire."""

    def __init__(self, name, type_name, length=None, nullable=True, identity=False, table=None):
        self.name = name
        self.type_name = type_name  # lower case SQL Server type name
        self.length = length  # characters or bytes as declared; -1 for (max); None when fixed
        self.nullable = nullable
        self.identity = identity
        self.table = table  # the table name that image/text/ntext columns carry


class ResultSet:
    def __init__(self, columns, rows):
        self.columns = columns
        self.rows = rows


class RowCount:
    def __init__(self, count, command):
        self.count = count
        self.command = command  # 'insert', 'update', 'delete', 'other'


# Type names as systypes lists them: name -> xtype. sysname shares nvarchar's xtype.
SYSTYPES = [
    ("image", 34), ("text", 35), ("uniqueidentifier", 36), ("tinyint", 48), ("smallint", 52),
    ("int", 56), ("real", 59), ("datetime", 61), ("float", 62), ("ntext", 99), ("bit", 104),
    ("decimal", 106), ("numeric", 108), ("bigint", 127), ("varbinary", 165), ("varchar", 167),
    ("binary", 173), ("char", 175), ("nvarchar", 231), ("nchar", 239), ("sysname", 231),
]
XTYPE = dict(SYSTYPES[:-1])
BINARY_TYPES = {"image", "varbinary", "binary"}
WIDE_TYPES = {"ntext", "nvarchar", "nchar", "sysname"}
TEXT_TYPES = WIDE_TYPES | {"text", "varchar", "char"}
INTEGER_TYPES = {"tinyint", "smallint", "int", "bigint", "bit"}

CATALOG_SQL = """
CREATE TABLE tds_tables (id INTEGER PRIMARY KEY, schema_name TEXT NOT NULL, name TEXT NOT NULL);
CREATE TABLE tds_columns (table_id INTEGER, column_id INTEGER, name TEXT, type_name TEXT,
                          max_length INTEGER, is_nullable INTEGER, is_identity INTEGER);
CREATE TABLE tds_indexes (table_id INTEGER, index_id INTEGER, is_primary_key INTEGER);
CREATE TABLE tds_index_columns (table_id INTEGER, index_id INTEGER, key_ordinal INTEGER, column_id INTEGER);
CREATE VIEW systypes AS SELECT column1 AS name, column2 AS xtype, column2 AS xusertype FROM (VALUES %s);
CREATE TABLE tds_triggers (table_id INTEGER, target TEXT);
CREATE TABLE tds_schemas (schema_id INTEGER PRIMARY KEY, name TEXT UNIQUE);
INSERT INTO tds_schemas VALUES (1, 'dbo');
CREATE VIEW sysobjects AS SELECT t.name AS name, t.id AS id, 'U' AS xtype, s.schema_id AS uid, 'U' AS type
    FROM tds_tables t JOIN tds_schemas s ON s.name = t.schema_name;
CREATE VIEW syscolumns AS SELECT c.name AS name, c.table_id AS id, t.xtype AS xtype, t.xtype AS xusertype,
    CASE WHEN c.max_length IS NULL THEN 4 WHEN c.type_name IN ('image', 'text', 'ntext') THEN 16
         WHEN c.max_length < 0 THEN -1 WHEN c.type_name IN ('nvarchar', 'nchar') THEN 2 * c.max_length
         ELSE c.max_length END AS length,
    c.column_id AS colid FROM tds_columns c JOIN systypes t ON t.name = c.type_name;
CREATE VIEW sys_schemas AS SELECT schema_id, name FROM tds_schemas;
CREATE VIEW sys_tables AS SELECT t.name AS name, t.id AS object_id, s.schema_id AS schema_id
    FROM tds_tables t JOIN tds_schemas s ON s.name = t.schema_name;
CREATE VIEW sys_columns AS SELECT table_id AS object_id, column_id, name, is_nullable, is_identity FROM tds_columns;
CREATE VIEW sys_indexes AS SELECT table_id AS object_id, index_id, is_primary_key, 1 AS is_unique, 0 AS has_filter
    FROM tds_indexes;
CREATE VIEW sys_index_columns AS SELECT table_id AS object_id, index_id, column_id, key_ordinal,
    0 AS is_included_column FROM tds_index_columns;
""" % ", ".join("('%s', %d)" % t for t in SYSTYPES)

# Types of the catalog views' columns, for their result sets.
CATALOG_COLUMNS = {
    "name": ("nvarchar", 128), "dbid": ("smallint", None), "id": ("int", None),
    "type": ("char", 2), "uid": ("smallint", None), "index_id": ("int", None), "is_nullable": ("bit", None),
    "object_id": ("int", None), "column_id": ("int", None), "length": ("smallint", None), "schema_id": ("int", None),
}

NAME = r'(?:\[(?:[^\]]|\]\])*\]|"(?:[^"]|"")*"|[A-Za-z_#@][\w@$#]*)'
QUALIFIED = r"%s(?:\s*\.\s*%s)*(?:\s*\.\.\s*%s)?" % (NAME, NAME, NAME)


def unquote(name):
    name = name.strip()
    if name.startswith("["):
        return name[1:-1].replace("]]", "]")
    if name.startswith('"'):
        return name[1:-1].replace('""', '"')
    return name


def split_name(text):
    """'[db]..[t]', '[s].[t]', 't' -> (database or None, schema or None, name)."""
    parts = re.findall(r"(%s)|(\.)" % NAME, text)
    names, database, dots = [], None, 0
    for name, dot in parts:
        if dot:
            dots += 1
            if dots == 2 and len(names) == 1:
                database = names.pop()
            continue
        dots = 0
        names.append(unquote(name))
    if len(names) == 3:
        database = names.pop(0)
    schema = names[0] if len(names) == 2 else None
    return database, schema, names[-1]


def sqlite_name(schema, name):
    """The name a table of a schema has in the SQLite file."""
    return name if schema in (None, "dbo") else schema + "." + name


def dq(name):
    return '"' + name.replace('"', '""') + '"'


def tokens(sql):
    """T-SQL tokens: (kind, text), kinds name/string/hex/param/number/word/punct/space."""
    pattern = re.compile(r"""
        (?P<space>\s+|--[^\n]*)
      | (?P<name>\[(?:[^\]]|\]\])*\]|"(?:[^"]|"")*")
      | (?P<string>N?'(?:[^']|'')*')
      | (?P<hex>0[xX][0-9A-Fa-f]*|[xX]'[0-9A-Fa-f]*')
      | (?P<param>@@?\w+)
      | (?P<number>\d+(?:\.\d*)?)
      | (?P<word>[A-Za-z_#][\w$#]*)
      | (?P<punct>\.\.|<>|!=|<=|>=|.)
    """, re.X | re.S)
    position = 0
    out = []
    while position < len(sql):
        match = pattern.match(sql, position)
        kind = match.lastgroup
        out.append((kind, match.group(kind)))
        position = match.end()
    return out


def split_batch(sql):
    """Statements of a batch, split at semicolons outside quotes."""
    statements, current = [], []
    for kind, text in tokens(sql):
        if kind == "punct" and text == ";":
            statements.append("".join(current))
            current = []
        else:
            current.append(text)
    statements.append("".join(current))
    return [s.strip() for s in statements if s.strip()]


def database_path(root, name):
    safe = "".join(c if c.isalnum() or c in "_-" else "%%%02x" % ord(c) for c in name)
    return os.path.join(root, safe + ".sqlite")


def create_database(root, name):
    path = database_path(root, name)
    if os.path.exists(path):
        raise SqlError(1801, "Database '%s' already exists. Choose a different database name." % name)
    connection = sqlite3.connect(path)
    connection.executescript(CATALOG_SQL)
    connection.close()
    with open(os.path.join(root, "databases.txt"), "a", encoding="utf-8") as f:
        f.write(name + "\n")


def database_names(root):
    try:
        with open(os.path.join(root, "databases.txt"), encoding="utf-8") as f:
            names = [line.rstrip("\n") for line in f if line.strip()]
    except FileNotFoundError:
        return []
    seen = []
    for name in names:
        if name.startswith("-"):
            if name[1:] in seen:
                seen.remove(name[1:])
        elif name not in seen:
            seen.append(name)
    return [n for n in seen if os.path.exists(database_path(root, n))]


def drop_database(root, name):
    path = database_path(root, name)
    if not os.path.exists(path):
        raise SqlError(3701, "Cannot drop the database '%s', because it does not exist or you do not have permission." % name, 11)
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    with open(os.path.join(root, "databases.txt"), "a", encoding="utf-8") as f:
        f.write("-" + name + "\n")


def datalength(value, wide):
    if value is None:
        return None
    if isinstance(value, bytes):
        return len(value)
    if isinstance(value, str):
        return len(value.encode("utf-16-le")) if wide else len(value.encode("cp1252", "replace"))
    return 8 if isinstance(value, float) else 4


class Session:
    """What one client connection sees: its current database and its last identity."""

    def __init__(self, root, database="master"):
        self.root = root
        self.database = None
        self.connection = None
        self.identity = None  # @@IDENTITY: the last of the session, a trigger's included
        self.scope_identity = None  # SCOPE_IDENTITY(): the last of the current batch or call
        self.attached = set()
        # BEGIN TRANSACTION ... COMMIT as SQL Server counts them: the SQLite transaction is begun by
        # the outermost and ends with the last COMMIT or any ROLLBACK.
        self.trancount = 0
        # A statement stopped by an attention inside a transaction: SQLite has undone the whole
        # transaction where SQL Server would undo the statement, so what is left may only be rolled back.
        self.doomed = False
        self.use(database)

    def begin_scope(self):
        self.scope_identity = None

    def close(self):
        if self.connection:
            self.connection.close()
            self.connection = None

    def use(self, name):
        if self.trancount:
            raise SqlError(226, "USE statement not allowed within multi-statement transaction.")
        if name.lower() == "master":
            path = os.path.join(self.root, "master.sqlite")
        else:
            path = database_path(self.root, name)
            if not os.path.exists(path):
                raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered correctly." % name)
        self.close()
        self.connection = sqlite3.connect(path, isolation_level=None, timeout=30)
        self.connection.create_function("tds_datalength", 2, datalength)
        self.connection.create_function("charindex", 2, lambda part, whole: None if part is None or whole is None
                                        else whole.find(part) + 1)
        self.database = "master" if name.lower() == "master" else name
        self.attached = set()

    # --- transactions -------------------------------------------------------------------------

    # A user's transaction begins deferred, as SQL Server's takes its locks statement by statement:
    # a writer of another session makes its first write wait, not its BEGIN.
    def begin_transaction(self):
        if self.trancount == 0:
            self.connection.execute("BEGIN")
        self.trancount += 1

    def commit_transaction(self):
        if self.trancount == 0:
            raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        if self.doomed:
            raise SqlError(3930, "The current transaction cannot be committed and cannot support operations that "
                                 "write to the log file. Roll back the transaction.")
        self.trancount -= 1
        if self.trancount == 0:
            self.commit_or_roll_back()

    def rollback_transaction(self):
        if self.trancount == 0:
            raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        self.trancount = 0
        self.doomed = False
        if self.connection.in_transaction:
            self.connection.execute("ROLLBACK")

    def commit_or_roll_back(self):
        """COMMIT; when that fails, the transaction is rolled back rather than left holding its locks."""
        try:
            self.connection.execute("COMMIT")
        except sqlite3.Error:
            if self.connection.in_transaction:
                self.connection.execute("ROLLBACK")
            raise

    def interrupted(self):
        """After a statement that an attention stopped: SQLite may have ended the transaction."""
        if self.trancount and not self.connection.in_transaction:
            self.doomed = True
            # Only a rollback may follow: no lock is needed for that.
            self.connection.execute("BEGIN")

    def atomic(self, steps):
        """Runs steps() all or nothing: in a transaction of its own, or a savepoint of the user's.

        Its own transaction takes the write lock when it begins (BEGIN IMMEDIATE): steps() may read
        before they write, and a deferred transaction that meets another writer halfway has its
        write refused at once while the other's COMMIT waits out the busy time-out for its read lock
        (30 s of silence, which the client reports as "Timeout expired")."""
        c = self.connection
        c.execute("SAVEPOINT tds_atomic" if self.trancount else "BEGIN IMMEDIATE")
        try:
            result = steps()
        except BaseException:
            c.execute("ROLLBACK TO tds_atomic" if self.trancount else "ROLLBACK")
            if self.trancount:
                c.execute("RELEASE tds_atomic")
            raise
        if self.trancount:
            c.execute("RELEASE tds_atomic")
        else:
            self.commit_or_roll_back()
        return result

    # --- the side catalog ---------------------------------------------------------------------

    def schema_of(self, database):
        """The SQLite schema name under which a database's tables are reached."""
        if database is None or database == self.database:
            return "main"
        path = database_path(self.root, database)
        if not os.path.exists(path):
            raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered correctly." % database)
        if database not in self.attached:
            self.connection.execute("ATTACH DATABASE ? AS %s" % dq(database), (path,))
            self.attached.add(database)
        return dq(database)

    def find_table(self, text):
        """(schema, sqlite table name, table id, columns) of a table name as written, or raise 208."""
        database, schema, name = split_name(text)
        prefix = self.schema_of(database)
        try:
            rows = self.connection.execute(
                "SELECT id, schema_name FROM %s.tds_tables WHERE name = ? AND schema_name = ?" % prefix,
                (name, schema or "dbo")).fetchall()
        except sqlite3.OperationalError:
            rows = []
        if not rows:
            raise SqlError(208, "Invalid object name '%s'." % text.strip())
        table_id, schema_name = rows[0]
        columns = self.connection.execute(
            "SELECT name, type_name, max_length, is_nullable, is_identity FROM %s.tds_columns "
            "WHERE table_id = ? ORDER BY column_id" % prefix, (table_id,)).fetchall()
        return prefix, sqlite_name(schema_name, name), table_id, columns

    def object_id(self, text):
        if text is None:
            return None
        try:
            return self.find_table(text)[2]
        except SqlError:
            return None

    # --- statements -------------------------------------------------------------------------

    def execute_batch(self, sql, params=None):
        results = []
        for statement in split_batch(sql):
            results.extend(self.execute(statement, params or {}))
        return results

    def execute(self, sql, params):
        """Runs one statement with its parameters (name -> value); gives a list of results."""
        text = sql.strip()
        if self.doomed and not re.match(r"(?:IF\s+@@TRANCOUNT\s*>\s*0\s+)?ROLLBACK\b", text, re.I):
            raise SqlError(3930, "The current transaction cannot be committed and cannot support operations that "
                                 "write to the log file. Roll back the transaction.")
        for pattern, handler in SHAPES:
            match = re.match(pattern, text, re.I | re.S)
            if match:
                return handler(self, match, text, params)
        first = text.split(" ")[0] if text else ""
        raise syntax_error(first or sql)

    def translate(self, sql, params):
        """T-SQL of a select/insert/update/delete into SQLite: names, literals and functions."""
        out = []
        parts = tokens(sql)
        i = 0
        while i < len(parts):
            kind, text = parts[i]
            upper = text.upper()
            if kind in ("name", "word") and [t for _, t in parts[i + 1:i + 4]][:3] == [".", "sys", "."]:
                # [db].sys.view: a catalog view of another database
                out.append(self.schema_of(unquote(text)) + ".sys_" + parts[i + 4][1].lower())
                i += 5
                continue
            if kind == "name":
                out.append(dq(unquote(text)))
            elif kind == "string":
                out.append(text[1:] if text[0] in "Nn" else text)
            elif kind == "hex":
                out.append("X'%s'" % (text[2:] if text[0] == "0" else text[2:-1]))
            elif kind == "param" and upper in ("@@IDENTITY",):
                out.append("NULL" if self.identity is None else str(self.identity))
            elif kind == "param" and upper == "@@TRANCOUNT":
                out.append(str(self.trancount))
            elif kind == "param":
                if text[1:] not in params and text not in params:
                    raise SqlError(137, 'Must declare the scalar variable "%s".' % text, 15, 2)
                out.append(":" + text[1:])
            elif kind == "word" and upper == "SCOPE_IDENTITY" and i + 2 < len(parts) and parts[i + 1][1] == "(":
                j = i + 1
                while parts[j][1] != ")":
                    j += 1
                out.append("NULL" if self.scope_identity is None else str(self.scope_identity))
                i = j
            elif kind == "punct" and text == "..":
                # [db]..name: the database's own schema in SQLite
                database = unquote(out.pop())
                if database.lower() == "master":
                    self.refresh_sysdatabases()
                    out.append("temp.")
                    nxt = parts[i + 1]
                    out.append("tds_" + unquote(nxt[1]).lower())
                    i += 2
                    continue
                out.append(self.schema_of(database) + ".")
            elif kind == "word" and upper == "SYS" and i + 2 < len(parts) and parts[i + 1][1] == ".":
                out.append("sys_" + parts[i + 2][1].lower())
                i += 3
                continue
            elif kind == "word" and upper == "OBJECT_ID" and i + 1 < len(parts) and parts[i + 1][1] == "(":
                j = i + 2
                argument = parts[j]
                value = argument[1]
                if argument[0] == "param":
                    value = params.get(value[1:])
                elif argument[0] == "string":
                    value = value.lstrip("Nn")[1:-1].replace("''", "'")
                object_id = self.object_id(value)
                out.append("NULL" if object_id is None else str(object_id))
                i = j + 2
                continue
            elif kind == "punct" and text == "+" and self._string_context(out):
                out.append("||")
            else:
                out.append(text)
            i += 1
        return "".join(out)

    @staticmethod
    def _string_context(out):
        # T-SQL joins strings with +, SQLite with ||. The statements here add numbers never; a +
        # after a string literal, a name column or a call is a join.
        previous = [t for t in out if t.strip()]
        return bool(previous) and (previous[-1].startswith("'") or previous[-1].endswith("name") or previous[-1] == ")")

    def refresh_sysdatabases(self):
        c = self.connection
        c.execute("CREATE TEMP TABLE IF NOT EXISTS tds_sysdatabases (name TEXT, dbid INTEGER)")
        c.execute("DELETE FROM temp.tds_sysdatabases")
        names = ["master", "tempdb", "model", "msdb"] + database_names(self.root)
        c.executemany("INSERT INTO temp.tds_sysdatabases VALUES (?, ?)", [(n, i + 1) for i, n in enumerate(names)])

    def run(self, sql, params):
        try:
            return self.connection.execute(sql, {k.lstrip("@"): v for k, v in params.items()})
        except sqlite3.IntegrityError as error:
            raise SqlError(2627, "Violation of PRIMARY KEY constraint. Cannot insert duplicate key (%s)." % error, 14)
        except sqlite3.Error as error:
            raise SqlError(102, "Incorrect syntax or unsupported statement: %s" % error, 15)


# --- handlers of the statement shapes ---------------------------------------------------------

def table_of_select(session, text):
    """The one user table a select reads: (span of its name in text, find_table answer), or None."""
    match = re.search(r"\bFROM\s+(%s)(?=\s*$|\s+WHERE\b|\s+ORDER\b)" % QUALIFIED, text, re.I)
    if not match or ".." in match.group(1) or re.match(r"sys\s*\.", match.group(1), re.I):
        return None
    return match.span(1), session.find_table(match.group(1))


def with_sqlite_name(text, span, table):
    """The statement with the table's name as written replaced by its name in the SQLite file."""
    prefix, real_name = table[0], table[1]
    return text[:span[0]] + prefix + "." + dq(real_name) + text[span[1]:]


def infer(name, values):
    if name.lower() in CATALOG_COLUMNS:
        type_name, length = CATALOG_COLUMNS[name.lower()]
        return Column(name, type_name, length)
    sample = next((v for v in values if v is not None), None)
    if isinstance(sample, bool) or isinstance(sample, int):
        big = any(isinstance(v, int) and not -2**31 <= v < 2**31 for v in values)
        return Column(name, "bigint" if big else "int")
    if isinstance(sample, float):
        return Column(name, "float")
    if isinstance(sample, bytes):
        return Column(name, "varbinary", -1 if any(v and len(v) > 8000 for v in values) else 8000)
    if isinstance(sample, str):
        return Column(name, "nvarchar", -1 if any(v and len(v) > 4000 for v in values) else 4000)
    return Column(name, "int")


def on_select(session, match, text, params):
    found = table_of_select(session, text)
    table = found[1] if found else None
    sql = session.translate(with_sqlite_name(text, *found) if found else text, params)
    columns = table[3] if table else []
    # DATALENGTH counts bytes: two a character in the wide types, one in the others.
    sql = re.sub(r"\bDATALENGTH\s*\(\s*(\"(?:[^\"]|\"\")*\")\s*\)",
                 lambda m: "tds_datalength(%s, %d)" % (m.group(1), 1 if wide_column(columns, m.group(1)) else 0),
                 sql, flags=re.I)
    cursor = session.run(sql, params)
    rows = cursor.fetchall()
    names = [d[0] for d in cursor.description]
    by_name = {c[0].lower(): c for c in columns}
    result_columns = []
    for index, name in enumerate(names):
        declared = by_name.get(name.lower())
        if declared:
            column_name, type_name, max_length, nullable, identity = declared
            result_columns.append(Column(column_name, type_name, max_length, bool(nullable), bool(identity),
                                         split_name(table[1])[2]))
            continue
        values = [row[index] for row in rows]
        expression = not re.fullmatch(r"\w+", name)
        column = infer("" if expression else name, values)
        if re.match(r"\s*CAST\s*\(.*\s+AS\s+BIGINT\s*\)\s*$", name, re.I):
            column = Column("", "bigint")
        elif re.match(r"\s*(COUNT|tds_datalength)\s*\(", name, re.I):
            column = Column("", "int")
        result_columns.append(column)
    return [ResultSet(result_columns, rows)]


def wide_column(columns, quoted):
    name = unquote(quoted)
    for column in columns:
        if column[0].lower() == name.lower():
            return column[1] in WIDE_TYPES
    return True


def on_change(command):
    def handler(session, match, text, params):
        table = session.find_table(match.group(1))
        sql = session.translate(with_sqlite_name(text, match.span(1), table), params)
        cursor = session.run(sql, params)
        if command == "insert":
            note_identities(session, table)
        return [RowCount(cursor.rowcount, command)]
    return handler


def note_identities(session, table):
    """After an insert: its own identity, then those its triggers made (which @@IDENTITY sees)."""
    prefix, _, table_id, columns = table
    if any(c[4] for c in columns):
        session.scope_identity = session.identity = session.connection.execute("SELECT last_insert_rowid()").fetchone()[0]
    for (target,) in session.connection.execute("SELECT target FROM %s.tds_triggers WHERE table_id = ?" % prefix, (table_id,)).fetchall():
        target_table = session.find_table(target)
        if any(c[4] for c in target_table[3]):
            session.identity = session.connection.execute(
                "SELECT max(rowid) FROM %s.%s" % (target_table[0], dq(target_table[1]))).fetchone()[0]


def on_create_trigger(session, match, text, params):
    prefix, real_name, table_id, _ = session.find_table(match.group(2))
    target = session.find_table(match.group(4))
    body = session.translate(match.group(3) + " " + dq(target[1]) + match.group(5), {})
    session.connection.execute("CREATE TRIGGER %s.%s AFTER INSERT ON %s BEGIN %s; END" %
                               (prefix, dq(unquote(match.group(1))), dq(real_name), body))
    session.connection.execute("INSERT INTO %s.tds_triggers VALUES (?, ?)" % prefix, (table_id, match.group(4)))
    return [RowCount(None, "other")]


def on_use(session, match, text, params):
    session.use(unquote(match.group(1)))
    return [RowCount(None, "use")]


def on_create_database(session, match, text, params):
    create_database(session.root, unquote(match.group(1)))
    return [RowCount(None, "other")]


def on_drop_database(session, match, text, params):
    name = unquote(match.group(2))
    if match.group(1) and name not in database_names(session.root):
        return [RowCount(None, "other")]
    if name == session.database:
        session.use("master")
    drop_database(session.root, name)
    return [RowCount(None, "other")]


def on_drop_table(session, match, text, params):
    try:
        prefix, real_name, table_id, _ = session.find_table(match.group(2))
    except SqlError:
        if match.group(1):
            return [RowCount(None, "other")]
        raise SqlError(3701, "Cannot drop the table '%s', because it does not exist or you do not have permission." %
                       match.group(2), 11, 5)
    c = session.connection

    def steps():
        c.execute("DROP TABLE %s.%s" % (prefix, dq(real_name)))
        for catalog in ("tds_columns", "tds_indexes", "tds_index_columns", "tds_triggers"):
            c.execute("DELETE FROM %s.%s WHERE table_id = ?" % (prefix, catalog), (table_id,))
        c.execute("DELETE FROM %s.tds_tables WHERE id = ?" % prefix, (table_id,))
    session.atomic(steps)
    return [RowCount(None, "other")]


def split_top_level(text):
    parts, depth, current = [], 0, []
    for kind, token in tokens(text):
        if token == "(":
            depth += 1
        elif token == ")":
            depth -= 1
        if token == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(token)
    parts.append("".join(current).strip())
    return [p for p in parts if p]


def name_list(text):
    return [unquote(n) for n in re.findall(NAME, text)]


def on_create_table(session, match, text, params):
    database, schema, name = split_name(match.group(1))
    prefix = session.schema_of(database)
    schema = schema or "dbo"
    definitions = split_top_level(match.group(2))
    columns, primary, uniques = [], [], []
    for definition in definitions:
        head = re.match(r"(?:CONSTRAINT\s+%s\s+)?(PRIMARY\s+KEY|UNIQUE)(?:\s+(?:CLUSTERED|NONCLUSTERED))?\s*\((.*)\)$"
                        % NAME, definition, re.I | re.S)
        if head:
            names = name_list(head.group(2))
            (primary.extend(names) if head.group(1).upper().startswith("PRIMARY") else uniques.append(names))
            continue
        column = re.match(r"(%s)\s+(\w+)(?:\s*\(\s*(max|\d+)(?:\s*,\s*\d+)?\s*\))?(.*)$" % NAME, definition, re.I | re.S)
        if not column:
            raise syntax_error(definition)
        column_name, type_name, length, rest = unquote(column.group(1)), column.group(2).lower(), column.group(3), column.group(4)
        if type_name not in XTYPE:
            raise SqlError(2715, "Column, parameter, or variable #%d: Cannot find data type %s." % (len(columns) + 1, type_name))
        if length is None and type_name in ("varchar", "nvarchar", "varbinary", "char", "nchar", "binary"):
            length = "1"
        max_length = -1 if length and length.lower() == "max" else (int(length) if length else None)
        identity = bool(re.search(r"\bIDENTITY\b", rest, re.I))
        not_null = bool(re.search(r"\bNOT\s+NULL\b", rest, re.I)) or identity
        if re.search(r"\bPRIMARY\s+KEY\b", rest, re.I):
            primary.append(column_name)
        elif re.search(r"\bUNIQUE\b", rest, re.I):
            uniques.append([column_name])
        default = re.search(r"\bDEFAULT\s+(N?'(?:[^']|'')*'|-?\d+(?:\.\d+)?|\(.*?\))", rest, re.I)
        columns.append([column_name, type_name, max_length, not_null, identity,
                        default.group(1).lstrip("Nn") if default else None])
    for column in columns:
        if column[0] in primary:
            column[3] = True
    pieces = []
    for column_name, type_name, max_length, not_null, identity, default in columns:
        affinity = ("BLOB" if type_name in BINARY_TYPES else "TEXT" if type_name in TEXT_TYPES else
                    "REAL" if type_name in ("float", "real", "decimal", "numeric") else "INTEGER")
        if identity and primary == [column_name]:
            pieces.append("%s INTEGER PRIMARY KEY" % dq(column_name))
        else:
            pieces.append("%s %s%s%s" % (dq(column_name), affinity, " NOT NULL" if not_null else "",
                                         " DEFAULT " + default if default else ""))
    if primary and not (len(primary) == 1 and any(c[4] and c[0] == primary[0] for c in columns)):
        pieces.append("PRIMARY KEY (%s)" % ", ".join(dq(n) for n in primary))
    for names in uniques:
        pieces.append("UNIQUE (%s)" % ", ".join(dq(n) for n in names))
    c = session.connection
    real_name = sqlite_name(schema, name)

    def steps():
        try:
            c.execute("CREATE TABLE %s.%s (%s)" % (prefix, dq(real_name), ", ".join(pieces)))
        except sqlite3.Error:
            raise SqlError(2714, "There is already an object named '%s' in the database." % name)
        c.execute("INSERT OR IGNORE INTO %s.tds_schemas (name) VALUES (?)" % prefix, (schema,))
        table_id = c.execute("INSERT INTO %s.tds_tables (schema_name, name) VALUES (?, ?)" % prefix, (schema, name)).lastrowid
        position = {}
        for index, (column_name, type_name, max_length, not_null, identity, _) in enumerate(columns, 1):
            position[column_name.lower()] = index
            c.execute("INSERT INTO %s.tds_columns VALUES (?, ?, ?, ?, ?, ?, ?)" % prefix,
                      (table_id, index, column_name, type_name, max_length, 0 if not_null else 1, 1 if identity else 0))
        indexes = ([(True, primary)] if primary else []) + [(False, names) for names in uniques]
        for index_id, (is_primary, names) in enumerate(indexes, 1):
            c.execute("INSERT INTO %s.tds_indexes VALUES (?, ?, ?)" % prefix, (table_id, index_id, 1 if is_primary else 0))
            for ordinal, column_name in enumerate(names, 1):
                c.execute("INSERT INTO %s.tds_index_columns VALUES (?, ?, ?, ?)" % prefix,
                          (table_id, index_id, ordinal, position[column_name.lower()]))
    session.atomic(steps)
    return [RowCount(None, "other")]


def on_set(session, match, text, params):
    return [RowCount(None, "other")]


def on_begin(session, match, text, params):
    session.begin_transaction()
    return [RowCount(None, "other")]


def on_commit(session, match, text, params):
    if match.group(1) and session.trancount == 0:
        return [RowCount(None, "other")]
    session.commit_transaction()
    return [RowCount(None, "other")]


def on_rollback(session, match, text, params):
    if match.group(1) and session.trancount == 0:
        return [RowCount(None, "other")]
    session.rollback_transaction()
    return [RowCount(None, "other")]


# The statement shapes the server takes, tried in order against the statement with its white
# space made single.
SHAPES = [
    (r"SELECT\s.*$", on_select),
    (r"INSERT\s+INTO\s+(%s)\s*(?:DEFAULT\s+VALUES|(?:\(.*\)\s*)?VALUES\s*\(.*\))$" % QUALIFIED, on_change("insert")),
    (r"UPDATE\s+(%s)\s+SET\s.*$" % QUALIFIED, on_change("update")),
    (r"DELETE\s+FROM\s+(%s)(?:\s+WHERE\s.*)?$" % QUALIFIED, on_change("delete")),
    (r"USE\s+(%s)$" % NAME, on_use),
    (r"SET\s+(?:TEXTSIZE\s+\d+|ANSI_\w+\s+ON|QUOTED_IDENTIFIER\s+ON|NOCOUNT\s+(?:ON|OFF)|IMPLICIT_TRANSACTIONS\s+OFF)$", on_set),
    (r"BEGIN\s+TRAN(?:SACTION)?(?:\s+%s)?$" % NAME, on_begin),
    (r"(IF\s+@@TRANCOUNT\s*>\s*0\s+)?COMMIT(?:\s+TRAN(?:SACTION)?(?:\s+%s)?|\s+WORK)?$" % NAME, on_commit),
    (r"(IF\s+@@TRANCOUNT\s*>\s*0\s+)?ROLLBACK(?:\s+TRAN(?:SACTION)?(?:\s+%s)?|\s+WORK)?$" % NAME, on_rollback),
    (r"CREATE\s+TRIGGER\s+(%s)\s+ON\s+(%s)\s+AFTER\s+INSERT\s+AS\s+(INSERT\s+INTO)\s+(%s)(\s*\(.*\)\s*VALUES\s*\(.*\))$"
     % (NAME, QUALIFIED, QUALIFIED), on_create_trigger),
    (r"CREATE\s+SCHEMA\s+(%s)$" % NAME, on_set),
    (r"CREATE\s+DATABASE\s+(%s)$" % NAME, on_create_database),
    (r"DROP\s+DATABASE\s+(IF\s+EXISTS\s+)?(%s)$" % NAME, on_drop_database),
    (r"CREATE\s+TABLE\s+(%s)\s*\((.*)\)$" % QUALIFIED, on_create_table),
    (r"DROP\s+TABLE\s+(IF\s+EXISTS\s+)?(%s)$" % QUALIFIED, on_drop_table),
]
