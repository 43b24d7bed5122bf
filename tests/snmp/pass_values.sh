#!/bin/sh
# The snmpd "pass_persist" program of the SNMP tests: serves the test MIB's
# scalars whose types snmpd's "override" lines cannot give. It lives as long
# as snmpd and answers with shell builtins only, so that a request forks
# nothing and a busy machine still answers within the client's time-out.
# snmpd.conf passes each scalar's subtree (base.7 to base.9) here; snmpd
# writes "get" or "getnext" and an OID, a line each, with a "PING" before
# each request that must be answered "PONG".
base=.1.3.6.1.4.1.99999.1
while read -r command; do
  case $command in
    PING) echo PONG; continue ;;
    get | getnext) read -r oid ;;
    set) read -r oid; read -r value; echo not-writable; continue ;;
    *) continue ;;
  esac
  instance=
  case $command in
    get) instance=$oid ;;
    getnext) case $oid in *.0) ;; *) instance=$oid.0 ;; esac ;;
  esac
  case $instance in
    $base.7.0) printf '%s\nipaddress\n10.1.2.3\n' "$instance" ;;
    $base.8.0) printf '%s\ncounter64\n5000000000\n' "$instance" ;;
    $base.9.0) printf '%s\nopaque\n01 02\n' "$instance" ;;
    *) echo NONE ;;
  esac
done
