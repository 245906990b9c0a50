/* A bare libpq client, the fairest peer of tirvasso-cli on PostgreSQL: what a careful C program
 * does for the same work, with nothing around it.
 *
 *   pg_peer CONNINFO keys   TABLE           ids, one a line, in single-row mode
 *   pg_peer CONNINFO save   TABLE ID OUT    one bytea value in binary, synced
 *   pg_peer CONNINFO store  TABLE FILE      a new record, the file sent as one binary parameter
 *   pg_peer CONNINFO export TABLE DIR       every value in one SELECT, single-row mode, a file
 *                                           each, synced
 * The table has columns id and content (bytea). */
#include <libpq-fe.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void die(PGconn* db, const char* what) {
    fprintf(stderr, "%s: %s", what, PQerrorMessage(db));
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
    if (argc < 4) {
        fprintf(stderr, "usage: see the head of pg_peer.c\n");
        return 2;
    }
    const char *command = argv[2], *table = argv[3];
    PGconn* db = PQconnectdb(argv[1]);
    if (PQstatus(db) != CONNECTION_OK) die(db, "connect");
    char sql[512];
    if (strcmp(command, "keys") == 0) {
        snprintf(sql, sizeof sql, "SELECT id FROM %s ORDER BY id", table);
        if (!PQsendQuery(db, sql) || !PQsetSingleRowMode(db)) die(db, "query");
        PGresult* r;
        while ((r = PQgetResult(db))) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE)
                fputs(PQgetvalue(r, 0, 0), stdout), fputc('\n', stdout);
            else if (PQresultStatus(r) != PGRES_TUPLES_OK)
                die(db, "fetch");
            PQclear(r);
        }
    } else if (strcmp(command, "save") == 0 || strcmp(command, "export") == 0) {
        const int save = strcmp(command, "save") == 0;
        if (argc < (save ? 6 : 5)) return 2;
        if (save)
            snprintf(sql, sizeof sql, "SELECT content FROM %s WHERE id = %lld", table, atoll(argv[4]));
        else
            snprintf(sql, sizeof sql, "SELECT content FROM %s ORDER BY id", table);
        /* Binary results: the bytes as they are, not their hex. */
        if (!PQsendQueryParams(db, sql, 0, NULL, NULL, NULL, NULL, 1) || !PQsetSingleRowMode(db)) die(db, "query");
        int* files = NULL;
        size_t count = 0, room = 0;
        PGresult* r;
        while ((r = PQgetResult(db))) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                char path[4096];
                if (save)
                    snprintf(path, sizeof path, "%s", argv[5]);
                else
                    snprintf(path, sizeof path, "%s/%06zu.bin", argv[4], count + 1);
                int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (fd < 0) {
                    perror(path);
                    return 1;
                }
                write_all(fd, PQgetvalue(r, 0, 0), (size_t)PQgetlength(r, 0, 0));
                if (count == room) files = realloc(files, (room = room ? room * 2 : 64) * sizeof *files);
                files[count++] = fd;
                if (count % 256 == 0)
                    for (size_t i = count - 256; i < count; ++i) fdatasync(files[i]), close(files[i]);
            } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                die(db, "fetch");
            }
            PQclear(r);
        }
        for (size_t i = count - count % 256; i < count; ++i) fdatasync(files[i]), close(files[i]);
        free(files);
    } else if (strcmp(command, "store") == 0) {
        if (argc < 5) return 2;
        int fd = open(argv[4], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            perror(argv[4]);
            return 1;
        }
        char* value = malloc((size_t)st.st_size + 1);
        size_t done = 0;
        ssize_t n;
        while ((n = read(fd, value + done, (size_t)st.st_size - done)) > 0) done += (size_t)n;
        close(fd);
        snprintf(sql, sizeof sql, "INSERT INTO %s (content) VALUES ($1)", table);
        const char* values[1] = {value};
        const int lengths[1] = {(int)done}, formats[1] = {1};
        PGresult* r = PQexecParams(db, sql, 1, NULL, values, lengths, formats, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(db, "insert");
        PQclear(r);
        free(value);
    } else {
        fprintf(stderr, "unknown command %s\n", command);
        return 2;
    }
    PQfinish(db);
    return 0;
}
