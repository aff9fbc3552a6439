#!/usr/bin/env bash
# Runs the scripts of examples/ (and the demo) under cscript against the
# loopback test servers, as a user would run them, and checks their exit
# status and the lines they print. Prints "PASS name" or "FAIL name: why" per
# case and "DONE" at the end; every run is bounded in time.
# Needs the DLL registered in the prefix and the servers of
# tests/servers/servers.sh running (KESTREL_NGINX_PORT, KESTREL_SCENARIO_PORT,
# KESTREL_PROXY_PORT); KESTREL_SITE_DIR names the folder nginx serves.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/scripts/wine-env.sh"
CSCRIPT="$WINEPREFIX/drive_c/windows/system32/cscript.exe"
OUT=$ROOT/build/examples-out
rm -rf "$OUT"; mkdir -p "$OUT"

nginx="http://127.0.0.1:${KESTREL_NGINX_PORT:?}"
scenario="http://127.0.0.1:${KESTREL_SCENARIO_PORT:?}"
proxy="127.0.0.1:${KESTREL_PROXY_PORT:?}"
site=${KESTREL_SITE_DIR:?}

# run_case NAME STATUS DIR SCRIPT [ARGS...]: runs SCRIPT in DIR; its output,
# CRs removed, is left in $OUT/NAME.txt and the case fails unless it exits with
# STATUS and prints every line given on standard input (whole lines, exactly).
run_case() {
  local name=$1 status=$2 dir=$3 script=$4; shift 4
  local out=$OUT/$name.txt expected rc missing=""
  expected=$(cat)
  (cd "$dir" && timeout -k 5 120 "$KESTREL_WINE" "$CSCRIPT" //nologo "$script" "$@") 2>&1 | tr -d '\r' >"$out"
  rc=${PIPESTATUS[0]}
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qFx -- "$line" "$out" || missing+=" [$line]"
  done <<<"$expected"
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: exit status $rc, expected $status; see $out"
  elif [ -n "$missing" ]; then
    echo "FAIL $name: missing lines$missing; see $out"
  else
    echo "PASS $name"
  fi
}

winpath() { "$KESTREL_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

ex=$ROOT/examples
index_size=$(stat -c %s "$site/index.html")

run_case fetch-page 0 "$ex" fetch-page.vbs "$nginx/index.html" <<EOF2
Status: HTTP/1.1 200 OK
Size:   $index_size characters
<h1>Kestrel test site</h1>
EOF2

# 20 calls on one kept connection, each answer gzip-compressed by nginx.
text_size=$(stat -c %s "$site/text.txt")
run_case api-loop 0 "$ex" api-loop.vbs "$nginx/text.txt" 20 <<EOF2
Calls:    20
Status:   HTTP/1.1 200 OK
Received: $((text_size * 20)) characters
Encoding: gzip
EOF2

# Nothing listens on port 1 of the loopback address.
run_case fetch-page-refused 1 "$ex" fetch-page.vbs "http://127.0.0.1:1/" <<EOF2
Failed: [10061] Connection refused
EOF2

run_case fetch-page-bad-url 2 "$ex" fetch-page.vbs "ftp://127.0.0.1/" <<EOF2
Bad URL: Invalid URL
EOF2

# Every example exits with 1 when its request fails (nothing listens on port 1
# of the loopback address) and with 2 for a bad argument, and prints why.
# Rows: name|status|script|arguments (blank-separated)|a line it prints.
refused="http://127.0.0.1:1/"
bad="ftp://127.0.0.1/"
while IFS='|' read -r name status script args line; do
  [ -n "$name" ] || continue
  run_case "$name" "$status" "$ex" "$script" $args <<<"$line"
done <<EOF2
api-loop-refused|1|api-loop.vbs|$refused|Call 1 failed: [10061] Connection refused
post-form-refused|1|post-form.vbs|$refused|Failed: [10061] Connection refused
download-file-refused|1|download-file.vbs|$refused $(winpath "$OUT/refused.bin")|Failed: [10061] Connection refused
list-links-refused|1|list-links.vbs|$refused|Failed: [10061] Connection refused
list-links-js-refused|1|list-links.js|$refused|Failed: [10061] Connection refused
utf8-page-refused|1|utf8-page.vbs|$refused $(winpath "$OUT/refused.txt")|Failed: [10061] Connection refused
json-post-refused|1|json-post.js|$refused|Failed: [10061] Connection refused
secure-page-refused|1|secure-page.vbs|$refused|Failed: [10061] Connection refused
login-unreachable|1|login.vbs|$refused kestrel:s3cret:pw|Failed: [10061] Connection refused
login-form-unreachable|1|login-form.vbs|$refused kestrel s3cret|Failed: [10061] Connection refused
proxy-unreachable|1|proxy.vbs|$nginx/index.html 127.0.0.1:1|Failed: [10061] Connection refused
api-loop-bad-url|2|api-loop.vbs|$bad|Bad URL: Invalid URL
read-headers-bad-url|2|read-headers.vbs|$bad|Bad URL: Invalid URL
post-form-bad-url|2|post-form.vbs|$bad|Bad URL: Invalid URL
download-file-bad-url|2|download-file.vbs|$bad|Bad URL: Invalid URL
list-links-bad-url|2|list-links.vbs|$bad|Bad URL: Invalid URL
list-links-js-bad-url|2|list-links.js|mailto:someone@example.com|Bad URL: Invalid URL
utf8-page-bad-url|2|utf8-page.vbs|$bad|Bad URL: Invalid URL
json-post-bad-url|2|json-post.js|$bad|Bad URL: Invalid URL
secure-page-bad-url|2|secure-page.vbs|$bad|Bad URL: Invalid URL
transfer-log-bad-url|2|transfer-log.vbs|$bad|Bad URL: Invalid URL
login-bad-url|2|login.vbs|$bad kestrel:s3cret:pw|Bad URL: Invalid URL
login-form-bad-url|2|login-form.vbs|$bad kestrel s3cret|Bad URL: Invalid URL
proxy-bad-url|2|proxy.vbs|$bad 127.0.0.1:1|Bad argument: Invalid URL
proxy-without-port|2|proxy.vbs|$nginx/index.html 127.0.0.1|Bad argument: Proxy port is required
login-usage|2|login.vbs||Usage: cscript //nologo login.vbs URL USER:PASSWORD
login-form-usage|2|login-form.vbs|$refused kestrel|Usage: cscript //nologo login-form.vbs LOGIN-URL USER PASSWORD [PAGE-URL [COOKIE-FILE]]
proxy-usage|2|proxy.vbs|$refused|Usage: cscript //nologo proxy.vbs URL PROXY [USER:PASSWORD]
EOF2

# https: the test CA is trusted only inside the run's own mount namespace.
tls="https://localhost:${KESTREL_TLS_PORT:?}"
run_case secure-page 0 "$ex" secure-page.vbs "$tls/index.html" <<EOF2
Status: HTTP/1.1 200 OK
Type:   text/html
Size:   $index_size characters
EOF2

run_case secure-page-untrusted 1 "$ex" secure-page.vbs "https://localhost:${KESTREL_TLS_UNTRUSTED_PORT:?}/" <<EOF2
Failed: Certificate error: the issuer is not trusted
Hint: trust the issuing authority's root certificate in the computer's store,
EOF2

run_case secure-page-by-address 1 "$ex" secure-page.vbs "https://127.0.0.1:$KESTREL_TLS_PORT/" <<EOF2
Failed: Certificate error: the certificate was issued for another name (localhost)
Hint: use the host name the certificate was issued for, not an IP address or alias.
EOF2

# Without the security package (Wine told not to load it), https fails with
# its own text and http still works.
for dll in secur32 crypt32; do
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$dll=d" run_case "secure-page-without-$dll" 1 "$ex" secure-page.vbs \
    "$tls/index.html" <<<"Failed: TLS is not available: $dll.dll not found"
done
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;secur32=d;crypt32=d" run_case fetch-page-without-tls 0 "$ex" fetch-page.vbs \
  "$nginx/index.html" <<<"Status: HTTP/1.1 200 OK"

# A HEAD request: the header lines only.
run_case read-headers 0 "$ex" read-headers.vbs "$scenario/s/hello" <<EOF2
Status line: HTTP/1.0 200 OK
  Content-Type: text/plain
  Content-Type = text/plain
  Content-Length = 33
  Server = 
EOF2

# With no body to return, Error alone tells the failure.
run_case read-headers-refused 1 "$ex" read-headers.vbs "http://127.0.0.1:1/" <<EOF2
Failed: [10061] Connection refused
EOF2

run_case post-form 0 "$ex" post-form.vbs "$scenario/echo" <<EOF2
Sent:   name=Tom+%26+Jerry&comment=100%25+fun%3F
Status: HTTP/1.0 200 OK
POST /echo HTTP/1.0
Content-Type: application/x-www-form-urlencoded
Content-Length: 40
name=Tom+%26+Jerry&comment=100%25+fun%3F
EOF2

big=$OUT/big.bin
run_case download-file 0 "$ex" download-file.vbs "$nginx/big.bin" "$(winpath "$big")" <<EOF2
Status: HTTP/1.1 200 OK
Saved 4194304 bytes to $(winpath "$big")
EOF2
if ! cmp -s "$big" "$site/big.bin"; then echo "FAIL download-file content: $big differs from the site's big.bin"; fi

# An error page is no download: exit 1 and no file left.
missing=$OUT/missing.bin
run_case download-file-not-found 1 "$ex" download-file.vbs "$nginx/no-such-file.bin" "$(winpath "$missing")" <<EOF2
Status: HTTP/1.1 404 Not Found
Not saved: the server answered HTTP/1.1 404 Not Found
EOF2
if [ -e "$missing" ]; then echo "FAIL download-file-not-found file: $missing was kept"; fi

run_case proxy 0 "$ex" proxy.vbs "$nginx/index.html" "$proxy" <<EOF2
Via:    $proxy
<h1>Kestrel test site</h1>
EOF2

# The scenario server stands in for a proxy here: its echo shows the request
# exactly as the proxy receives it, credentials included.
run_case proxy-credentials 0 "$ex" proxy.vbs "http://127.0.0.1:1/echo" "127.0.0.1:${KESTREL_SCENARIO_PORT}" "kestrel:s3cret" <<EOF2
Status: HTTP/1.0 200 OK
GET http://127.0.0.1:1/echo HTTP/1.0
Proxy-Authorization: Basic a2VzdHJlbDpzM2NyZXQ=
Host: 127.0.0.1:1
EOF2

# A proxy that wants a login answers 407 itself: the example tells it from a
# page; with the credentials the same proxy forwards the request. Over https
# the 407 refuses the tunnel, and Error says so.
auth_proxy="127.0.0.1:${KESTREL_PROXY_AUTH_PORT:?}"
run_case proxy-login-refused 1 "$ex" proxy.vbs "$nginx/index.html" "$auth_proxy" <<EOF2
Status: HTTP/1.0 407 Proxy Authentication Required
Proxy login refused; the proxy asks for: Basic realm="Kestrel proxy"
EOF2

run_case proxy-login 0 "$ex" proxy.vbs "$nginx/index.html" "$auth_proxy" "kestrel:s3cret:pw" <<EOF2
Status: HTTP/1.1 200 OK
<h1>Kestrel test site</h1>
EOF2

run_case proxy-tunnel-login-refused 1 "$ex" proxy.vbs "https://localhost:$KESTREL_TLS_PORT/index.html" "$auth_proxy" <<EOF2
Failed: The proxy refused the tunnel: HTTP/1.0 407 Proxy Authentication Required
EOF2

run_case login 0 "$ex" login.vbs "$nginx/private/secret.txt" "kestrel:s3cret:pw" <<EOF2
Status: HTTP/1.1 200 OK
The secret is kestrel.
EOF2

run_case login-refused 1 "$ex" login.vbs "$nginx/private/secret.txt" "kestrel:wrong" <<EOF2
Status: HTTP/1.1 401 Unauthorized
Login refused; the server asks for: Basic realm="Kestrel private"
EOF2

# A form login: the POST is answered by a session cookie and a redirect to the
# members' page, which answers only to that cookie; then a second page.
cookies=$OUT/cookies.txt
run_case login-form 0 "$ex" login-form.vbs "$scenario/s/cookie-login" kestrel s3cret "$scenario/s/cookie-members" \
  "$(winpath "$cookies")" <<EOF2
Login:  HTTP/1.0 200 OK
Page:   HTTP/1.0 200 OK
Cookies kept:
  session for 127.0.0.1/
Welcome, member.
EOF2
if ! grep -qP '^#HttpOnly_127\.0\.0\.1\tFALSE\t/\tFALSE\t0\tsession\tk3str3l-42\r$' "$cookies"; then
  echo "FAIL login-form cookie file: $cookies lacks the session cookie"
fi

# Without the cookie the members' page refuses: the example says so.
run_case login-form-refused 1 "$ex" login-form.vbs "$scenario/s/cookie-members" kestrel s3cret <<EOF2
Login:  HTTP/1.0 403 Forbidden
Not logged in: the server answered HTTP/1.0 403 Forbidden
EOF2

links_table=$(printf '%-31s  %s\n' "Target" "Text" "/big.bin" "Large file" "private/secret.txt" "Protected&private" \
  "http://127.0.0.1/elsewhere.html" "Absolute link")
run_case list-links 0 "$ex" list-links.vbs "$nginx/index.html" <<EOF2
3 links on $nginx/index.html
$links_table
EOF2

run_case list-links-js 0 "$ex" list-links.js "$nginx/index.html" <<EOF2
3 links on $nginx/index.html
$links_table
EOF2

log=$OUT/transfer.log
run_case transfer-log 0 "$ex" transfer-log.vbs "$scenario/s/hello" "$(winpath "$log")" <<EOF2
  | GET /s/hello HTTP/1.0
  | Host: 127.0.0.1:${KESTREL_SCENARIO_PORT}
  | HTTP/1.0 200 OK
  | Content-Length: 33
EOF2

# A failed request: its reason, the log of what went out (nothing here), exit 1.
run_case transfer-log-refused 1 "$ex" transfer-log.vbs "$refused" "$(winpath "$OUT/transfer-refused.log")" <<EOF2
Failed: [10061] Connection refused
  (empty: nothing was sent)
EOF2

# A UTF-8 page saved as Unicode text: the characters whole, BOM and all.
unicode=$OUT/utf8-page-saved.txt
run_case utf8-page 0 "$ex" utf8-page.vbs "$scenario/s/charset-utf8.html" "$(winpath "$unicode")" <<EOF2
Status:  HTTP/1.0 200 OK
Charset: utf-8
Length:  26 characters
EOF2
page_text='<p>Caf\xc3\xa9 \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80</p>\r\n'
if [ "$({ printf '\xff\xfe'; printf "$page_text" | iconv -f utf-8 -t utf-16le; } | od -An -tx1)" != \
     "$(od -An -tx1 "$unicode" 2>/dev/null)" ]; then
  echo "FAIL utf8-page content: $unicode is not the page's text in UTF-16"
fi

# JSON goes out in UTF-8 whatever the ANSI code page: its 48 characters are
# 52 bytes, for the three outside ASCII.
run_case json-post 0 "$ex" json-post.js "$scenario/echo" <<EOF2
Sent:    48 characters of JSON
Status:  HTTP/1.0 200 OK
Charset: utf-8
Content-Type: application/json
Content-Length: 52
Accept: application/json
EOF2

# The demo's link table is the examples' one, indented.
run_case demo 0 "$ROOT/demo" demo.vbs "$nginx/index.html" <<EOF2
Status line    HTTP/1.1 200 OK
Body size      $index_size characters
  Content-Type: text/html
  | <h1>Kestrel test site</h1>
  | ... (1 more line)
Links (3)
$(sed 's/^/  /' <<<"$links_table")
EOF2

echo DONE
