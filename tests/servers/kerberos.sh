#!/usr/bin/env bash
# A private Kerberos realm for the Windows-authentication tests: its own KDC folder and port on
# 127.0.0.1, a user with a ticket and a keytab for the TDS test server's service principal. Only
# its own configuration is used (KRB5_CONFIG, KRB5CCNAME, KRB5_KTNAME), never the machine's.
#   kerberos.sh start DIR          makes the realm, starts the KDC, gets the user's ticket and
#                                  prints the environment lines (to be eval'ed; nothing without
#                                  the Kerberos tools)
#   kerberos.sh service DIR PORT   adds MSSQLSvc/127.0.0.1:PORT to the keytab
#   kerberos.sh stop DIR           stops the KDC by its pid
set -euo pipefail
# shellcheck source=server-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"
command=${1:?start, service or stop}
dir=${2:?folder for the realm}
realm=TIRVASSO.TEST
user=tirvasso_user
pid_file=$dir/kdc.pid

stop() { stop_by_pid_file "$pid_file" 50; }


export KRB5_CONFIG=$dir/krb5.conf KRB5_KDC_PROFILE=$dir/kdc.conf KRB5CCNAME=FILE:$dir/ticket KRB5_KTNAME=FILE:$dir/keytab

case "$command" in
  stop) stop ;;
  service)
    port=${3:?port of the service}
    kadmin.local -q "addprinc -randkey MSSQLSvc/127.0.0.1:$port" >>"$dir/kadmin.log" 2>&1
    kadmin.local -q "ktadd -k $dir/keytab MSSQLSvc/127.0.0.1:$port" >>"$dir/kadmin.log" 2>&1
    ;;
  start)
    stop
    command -v krb5kdc >/dev/null && command -v kadmin.local >/dev/null && command -v kinit >/dev/null || exit 0
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    port=$(free_port)
    cat >"$KRB5_CONFIG" <<CONF
[libdefaults]
  default_realm = $realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
[realms]
  $realm = {
    kdc = 127.0.0.1:$port
  }
[domain_realm]
  127.0.0.1 = $realm
CONF
    cat >"$KRB5_KDC_PROFILE" <<CONF
[kdcdefaults]
  kdc_ports = $port
  kdc_tcp_ports = $port
[realms]
  $realm = {
    database_name = $dir/principal
    key_stash_file = $dir/stash
    acl_file = $dir/kadm5.acl
  }
[logging]
  kdc = FILE:$dir/kdc.log
CONF
    master=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    kdb5_util create -s -r "$realm" -P "$master" >"$dir/kadmin.log" 2>&1
    kadmin.local -q "addprinc -pw $password $user" >>"$dir/kadmin.log" 2>&1
    krb5kdc -P "$pid_file"
    for _ in $(seq 1 50); do
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
      sleep 0.1
    done
    printf '%s\n' "$password" | kinit "$user" >>"$dir/kadmin.log" 2>&1
    echo "export KRB5_CONFIG=$KRB5_CONFIG"
    echo "export KRB5CCNAME=$KRB5CCNAME"
    echo "export KRB5_KTNAME=$KRB5_KTNAME"
    echo "export TIRVASSO_TEST_KERBEROS_PRINCIPAL=$user@$realm"
    ;;
  *) echo "usage: $0 start|service|stop DIR [PORT]" >&2; exit 2 ;;
esac
