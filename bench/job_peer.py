#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The job as one Python process would do it with zipfile: for every NAME.ZIP of FOLDER in
sorted order, FILE_ID.DIZ stored as NAME.DIZ and shown on standard output, or the placeholder
NAME.DIZ and a line in KELPOT.ERR. A peer for bench/job.sh, not a tool.

Usage: job_peer.py FOLDER
"""
import zipfile, os, sys
os.chdir(sys.argv[1])
log = []
for z in sorted(f for f in os.listdir('.') if f.endswith('.ZIP')):
    base = z[:-4]
    try:
        with zipfile.ZipFile(z) as a:
            data = a.read('FILE_ID.DIZ')
        with open(base + '.DIZ', 'wb') as f: f.write(data)
        sys.stdout.buffer.write(data)
    except (KeyError, zipfile.BadZipFile):
        with open(base + '.DIZ', 'wb') as f: f.write(b'%s -Contains NO FILE_ID.DIZ\r\n' % base.encode())
        log.append(b'%s.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n' % base.encode())
with open('KELPOT.ERR', 'ab') as f: f.write(b''.join(log))
