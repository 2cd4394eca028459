    # Stops gatherd run as the service (by systemd, or by hand as user zym)
    # and remembers that it ran, for postinst. SIGTERM first: gatherd then
    # removes its shared memory.
    ran=""
    if [ -d /run/systemd/system ] && systemctl --quiet is-active gatherd.service 2>/dev/null; then
      ran=yes
      deb-systemd-invoke stop gatherd.service >/dev/null || true
    fi
    if getent passwd zym >/dev/null &&
      start-stop-daemon --stop --quiet --user zym --exec @ZYM_INSTALLED_GATHERD@ --retry TERM/10/KILL/5; then
      ran=yes
    fi
    if [ -n "$ran" ]; then
      : >/run/zym-gatherd.restart
    fi
