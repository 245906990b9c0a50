/* A bare Connector/C client, the fairest peer of tirvasso-cli on MariaDB: what a careful C
 * program does for the same work, with nothing around it.
 *
 *   mariadb_peer HOST PORT USER DATABASE keys   TABLE            ids, unbuffered, one a line
 *   mariadb_peer HOST PORT USER DATABASE save   TABLE ID OUT     one value, streamed, synced
 *   mariadb_peer HOST PORT USER DATABASE store  TABLE FILE       a new record, the file sent
 *                                                                with mysql_stmt_send_long_data
 *   mariadb_peer HOST PORT USER DATABASE export TABLE DIR        every value in one SELECT,
 *                                                                a file each, synced
 * The password comes from MYSQL_PWD. The table has columns id and content. */
#include <mysql.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PIECE (4 * 1024 * 1024)

static void die(MYSQL* db, const char* what) {
    fprintf(stderr, "%s: %s\n", what, mysql_error(db));
    exit(1);
}
static void die_stmt(MYSQL_STMT* s, const char* what) {
    fprintf(stderr, "%s: %s\n", what, mysql_stmt_error(s));
    exit(1);
}

static void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) {
            perror("write");
            exit(1);
        }
        data += n;
        size -= (size_t)n;
    }
}

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: see the head of mariadb_peer.c\n");
        return 2;
    }
    const char *host = argv[1], *user = argv[3], *database = argv[4], *command = argv[5], *table = argv[6];
    MYSQL* db = mysql_init(NULL);
    if (!mysql_real_connect(db, host, user, getenv("MYSQL_PWD"), database, (unsigned)atoi(argv[2]), NULL, 0)) die(db, "connect");
    char sql[512];

    if (strcmp(command, "keys") == 0) {
        snprintf(sql, sizeof sql, "SELECT id FROM %s ORDER BY id", table);
        if (mysql_query(db, sql)) die(db, "query");
        MYSQL_RES* result = mysql_use_result(db);
        MYSQL_ROW row;
        while ((row = mysql_fetch_row(result))) fputs(row[0], stdout), fputc('\n', stdout);
        mysql_free_result(result);
    } else if (strcmp(command, "save") == 0 || strcmp(command, "export") == 0) {
        const int save = strcmp(command, "save") == 0;
        if (argc < (save ? 9 : 8)) return 2;
        if (save)
            snprintf(sql, sizeof sql, "SELECT id, content FROM %s WHERE id = %lld", table, atoll(argv[7]));
        else
            snprintf(sql, sizeof sql, "SELECT id, content FROM %s ORDER BY id", table);
        MYSQL_STMT* s = mysql_stmt_init(db);
        if (mysql_stmt_prepare(s, sql, strlen(sql)) || mysql_stmt_execute(s)) die_stmt(s, "execute");
        long long id = 0;
        unsigned long length = 0;
        my_bool is_null = 0;
        MYSQL_BIND bind[2];
        memset(bind, 0, sizeof bind);
        bind[0].buffer_type = MYSQL_TYPE_LONGLONG;
        bind[0].buffer = &id;
        bind[1].buffer_type = MYSQL_TYPE_BLOB;
        bind[1].length = &length;
        bind[1].is_null = &is_null;
        if (mysql_stmt_bind_result(s, bind)) die_stmt(s, "bind");
        char* buffer = malloc(PIECE);
        int* files = NULL;
        size_t count = 0, room = 0;
        int rc;
        while ((rc = mysql_stmt_fetch(s)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
            char path[4096];
            if (save)
                snprintf(path, sizeof path, "%s", argv[8]);
            else
                snprintf(path, sizeof path, "%s/%06zu.bin", argv[7], count + 1);
            int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0) {
                perror(path);
                return 1;
            }
            if (!is_null) {
                /* Column 1 of the row: bind it alone for the pieces. */
                MYSQL_BIND piece;
                for (unsigned long offset = 0; offset < length; offset += PIECE) {
                    unsigned long n = length - offset < PIECE ? length - offset : PIECE, got = 0;
                    memset(&piece, 0, sizeof piece);
                    piece.buffer_type = MYSQL_TYPE_BLOB;
                    piece.buffer = buffer;
                    piece.buffer_length = n;
                    piece.length = &got;
                    if (mysql_stmt_fetch_column(s, &piece, 1, offset)) die_stmt(s, "fetch_column");
                    write_all(fd, buffer, n);
                }
            }
            if (count == room) files = realloc(files, (room = room ? room * 2 : 64) * sizeof *files);
            files[count++] = fd;
            /* Synced at the end, each file, as a careful export does. */
            if (count % 256 == 0) {
                for (size_t i = count - 256; i < count; ++i) fdatasync(files[i]), close(files[i]);
            }
        }
        if (rc != MYSQL_NO_DATA) die_stmt(s, "fetch");
        for (size_t i = count - count % 256; i < count; ++i) fdatasync(files[i]), close(files[i]);
        mysql_stmt_close(s);
        free(buffer);
        free(files);
    } else if (strcmp(command, "store") == 0) {
        if (argc < 8) return 2;
        snprintf(sql, sizeof sql, "INSERT INTO %s (content) VALUES (?)", table);
        MYSQL_STMT* s = mysql_stmt_init(db);
        if (mysql_stmt_prepare(s, sql, strlen(sql))) die_stmt(s, "prepare");
        MYSQL_BIND bind;
        memset(&bind, 0, sizeof bind);
        bind.buffer_type = MYSQL_TYPE_LONG_BLOB;
        if (mysql_stmt_bind_param(s, &bind)) die_stmt(s, "bind");
        int fd = open(argv[7], O_RDONLY);
        if (fd < 0) {
            perror(argv[7]);
            return 1;
        }
        char* buffer = malloc(PIECE);
        ssize_t n;
        while ((n = read(fd, buffer, PIECE)) > 0)
            if (mysql_stmt_send_long_data(s, 0, buffer, (unsigned long)n)) die_stmt(s, "send_long_data");
        close(fd);
        if (mysql_stmt_execute(s)) die_stmt(s, "execute");
        mysql_stmt_close(s);
        free(buffer);
    } else {
        fprintf(stderr, "unknown command %s\n", command);
        return 2;
    }
    mysql_close(db);
    return 0;
}
