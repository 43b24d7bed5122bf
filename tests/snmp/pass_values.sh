#!/bin/sh
# The snmpd "pass" program of the SNMP tests: serves the test MIB's scalars whose
# types snmpd's "override" lines cannot give. snmpd.conf passes each scalar's
# subtree (base.6 to base.9) here; called as "-g OID" (get) or "-n OID" (next).
base=.1.3.6.1.4.1.99999.1
case $1 in
  -g) instance=$2 ;;
  -n) case $2 in *.0) exit 0 ;; *) instance=$2.0 ;; esac ;;
  *) exit 0 ;;
esac
case $instance in
  $base.6.0) printf '%s\ntimeticks\n1234\n' "$instance" ;;
  $base.7.0) printf '%s\nipaddress\n10.1.2.3\n' "$instance" ;;
  $base.8.0) printf '%s\ncounter64\n5000000000\n' "$instance" ;;
  $base.9.0) printf '%s\nopaque\n01 02\n' "$instance" ;;
esac
