// SPDX-License-Identifier: MIT
/* The job's lower bound: one process that does only the job's real I/O for every archive
 * named on the command line, in the current folder. For each NAME.ZIP: read the end record
 * and the central directory, find the member FILE_ID.DIZ at the root, read its local header,
 * inflate it with zlib (or copy it when stored), write NAME.DIZ and the description to
 * standard output; for an archive without one, the placeholder NAME.DIZ and a line in
 * KELPOT.ERR. No CRC check, no DOS names, no temporary file: not a tool, a floor.
 *
 *   cc -O2 -o job_peer job_peer.c -lz && ./job_peer *.ZIP
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static unsigned u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static uint32_t u32(const unsigned char* p) { return u16(p) | ((uint32_t)u16(p + 2) << 16); }

/* The description of the archive, malloc'd, or NULL. */
static unsigned char* description(int fd, size_t* len) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 22) return NULL;
    unsigned char tail[65557];
    size_t want = st.st_size < (off_t)sizeof tail ? (size_t)st.st_size : sizeof tail;
    off_t at = st.st_size - (off_t)want;
    if (pread(fd, tail, want, at) != (ssize_t)want) return NULL;
    long e = (long)want - 22;
    while (e >= 0 && u32(tail + e) != 0x06054b50) --e;
    if (e < 0) return NULL;
    uint32_t cd_size = u32(tail + e + 12), cd_off = u32(tail + e + 16);
    unsigned char* cd = malloc(cd_size ? cd_size : 1);
    if (!cd || pread(fd, cd, cd_size, cd_off) != (ssize_t)cd_size) return free(cd), NULL;
    unsigned char* out = NULL;
    for (uint32_t p = 0; p + 46 <= cd_size && u32(cd + p) == 0x02014b50;) {
        unsigned n = u16(cd + p + 28), x = u16(cd + p + 30), c = u16(cd + p + 32);
        if (n == 11 && memcmp(cd + p + 46, "FILE_ID.DIZ", 11) == 0) {
            unsigned method = u16(cd + p + 10);
            uint32_t csize = u32(cd + p + 20), size = u32(cd + p + 24), loc = u32(cd + p + 42);
            unsigned char lh[30];
            if (pread(fd, lh, 30, loc) != 30) break;
            unsigned char* in = malloc(csize ? csize : 1);
            out = malloc(size ? size : 1);
            off_t data = loc + 30 + u16(lh + 26) + u16(lh + 28);
            if (!in || !out || pread(fd, in, csize, data) != (ssize_t)csize) {
                free(in), free(out), out = NULL;
                break;
            }
            if (method == 0) {
                memcpy(out, in, size);
            } else {
                z_stream z = {0};
                inflateInit2(&z, -15);
                z.next_in = in, z.avail_in = csize, z.next_out = out, z.avail_out = size;
                int rc = inflate(&z, Z_FINISH);
                inflateEnd(&z);
                if (rc != Z_STREAM_END) free(out), out = NULL;
            }
            free(in);
            *len = size;
            break;
        }
        p += 46 + n + x + c;
    }
    free(cd);
    return out;
}

int main(int argc, char** argv) {
    FILE* log = NULL;
    for (int i = 1; i < argc; ++i) {
        char base[256], name[300];
        snprintf(base, sizeof base, "%.*s", (int)(strlen(argv[i]) - 4), argv[i]);
        snprintf(name, sizeof name, "%s.DIZ", base);
        int fd = open(argv[i], O_RDONLY);
        size_t len = 0;
        unsigned char* d = fd >= 0 ? description(fd, &len) : NULL;
        if (fd >= 0) close(fd);
        int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (d) {
            if (write(out, d, len) != (ssize_t)len || fwrite(d, 1, len, stdout) != len) return 1;
            free(d);
        } else {
            char line[400];
            int n = snprintf(line, sizeof line, "%s -Contains NO FILE_ID.DIZ\r\n", base);
            if (write(out, line, (size_t)n) != n) return 1;
            if (!log) log = fopen("KELPOT.ERR", "ab");
            fprintf(log, "%s.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n", base);
        }
        close(out);
    }
    if (log) fclose(log);
    return 0;
}
