#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders a manual page as man-db and lintian do and fails on any warning from groff or man.
# Usage: check-man.sh PAGE (a roff file, compressed or not). Exit 77 (skipped) without man.
page=$1
if ! command -v man >/dev/null 2>&1 || ! command -v groff >/dev/null 2>&1; then
  echo "man or groff is not installed (man-db, groff-base): not checked"
  exit 77
fi
[ -f "$page" ] || { echo "$page is not built"; exit 1; }
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
status=0

# What lintian runs; -ww turns on every groff warning.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings=w -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$err" || status=1
if [ -s "$err" ]; then
  echo "man -l $page:"; cat "$err"; status=1
fi
# The rendered text: its title line, every placeholder filled in.
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >"$out" 2>"$err" </dev/null || status=1
if [ -s "$err" ]; then
  echo "man -l $page (text):"; cat "$err"; status=1
fi
if ! head -n 1 "$out" | grep -q '([1-8])'; then
  echo "$page: no title line"; status=1
fi
if grep -n '@[A-Z_]*@' "$out"; then
  echo "$page: a placeholder was left unfilled"; status=1
fi
if command -v mandoc >/dev/null 2>&1; then
  case $page in *.gz) src="gzip -dc $page" ;; *) src="cat $page" ;; esac
  if ! $src | mandoc -Tlint -W warning >"$err" 2>&1; then
    echo "mandoc -Tlint $page:"; cat "$err"; status=1
  fi
fi
exit $status
