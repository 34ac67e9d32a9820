"""Workstations for a rollout over SSH, made on this machine for one run.

Each workstation is a network namespace with one end of a veth pair on a
bridge of the run's own, an address in the run's own /24 (inside
10.213.0.0/16), an sshd of its own with a host key made for the run, and its
own port monitor and virtual printers with their own printer table, runtime
and state folders and station history. sshd gives each session the
workstation's environment (SetEnv), so carrow run over SSH finds that
workstation's printers. All workstations run the programs of one build tree.

Everything the run made (namespaces, bridge, processes, keys, files) is
removed by Fleet.close(), also after a failure; namespaces and bridges left by
a run that was killed are removed by the next run.
"""

import contextlib
import fcntl
import ipaddress
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SSHD = '/usr/sbin/sshd'
SSH_KEYGEN = '/usr/bin/ssh-keygen'
PRIVSEP_DIR = '/run/sshd'
# The harness's address range; each run takes one free /24 of it.
NETWORK = ipaddress.ip_network('10.213.0.0/16')
NET_LOCK = '/tmp/qtl-fleet-network.lock'
PREFIX = 'qtlf'
# The workstations' Python: the system's own, as on a Debian workstation,
# not the one that runs this harness (which may be a user's own build with a
# login script of its own).
SYSTEM_PYTHON = '/usr/bin/python3'

# Starting a process does not speed up with QTL_TIME_SCALE: real-time bounds,
# only reached when something is broken.
START_LIMIT_S = 20
COMMAND_LIMIT_S = 60

REGISTRY = ('Windows Registry Editor Version 5.00\r\n\r\n'
            '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\'
            'Quintal Monitor]\r\n"AutoStart"=dword:00000000\r\n'
            '"WaitTimeRead"=dword:00000014\r\n')


def why_not_supported():
    """None when this machine can make the workstations, else why not."""
    if os.geteuid() != 0:
        return 'the workstations are network namespaces, which only root can make'
    for program in (SSHD, SSH_KEYGEN):
        if not os.access(program, os.X_OK):
            return '%s is missing (Debian packages openssh-server, openssh-client)' % program
    if shutil.which('ip') is None:
        return 'the ip command is missing (Debian package iproute2)'
    probe = '%s%dprobe' % (PREFIX, os.getpid())
    made = subprocess.run(['ip', 'netns', 'add', probe], capture_output=True, text=True)
    if made.returncode != 0:
        return 'ip netns is not available here: %s' % made.stderr.strip()
    subprocess.run(['ip', 'netns', 'del', probe], capture_output=True)
    return None


def workstation_python():
    return SYSTEM_PYTHON if os.access(SYSTEM_PYTHON, os.X_OK) else sys.executable


def run(argv, **kwargs):
    kwargs.setdefault('timeout', COMMAND_LIMIT_S)
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError('%s failed (status %d): %s' % (' '.join(argv), result.returncode,
                                                           result.stderr.strip()))
    return result.stdout


def wait_until(condition, what, process=None, limit=START_LIMIT_S):
    deadline = time.monotonic() + limit
    while not condition():
        if process is not None and process.poll() is not None:
            raise RuntimeError('%s ended at its start (status %s)' % (what, process.returncode))
        if time.monotonic() > deadline:
            raise RuntimeError('%s did not come up in time' % what)
        time.sleep(0.02)


def stop_process(process, limit=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def pid_alive(pid):
    try:
        with open('/proc/%d/stat' % pid) as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def remove_namespace(name):
    """Ends every process in the namespace, then the namespace (and its veth ends)."""
    pids = subprocess.run(['ip', 'netns', 'pids', name], capture_output=True, text=True).stdout
    for pid in (int(text) for text in pids.split()):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    subprocess.run(['ip', 'netns', 'del', name], capture_output=True)


def remove_leftovers():
    """Namespaces and bridges of runs whose process is gone (killed by a timeout)."""
    pattern = re.compile(r'^%s(\d+)[hb]' % PREFIX)
    names = subprocess.run(['ip', 'netns', 'list'], capture_output=True, text=True).stdout
    for name in (line.split()[0] for line in names.splitlines() if line.strip()):
        match = pattern.match(name)
        if match and not pid_alive(int(match.group(1))):
            remove_namespace(name)
    links = subprocess.run(['ip', '-o', 'link', 'show', 'type', 'bridge'], capture_output=True,
                           text=True).stdout
    for link in re.findall(r'^\d+: (%s\d+b)\b' % PREFIX, links, re.MULTILINE):
        if not pid_alive(int(re.match(r'%s(\d+)b' % PREFIX, link).group(1))):
            subprocess.run(['ip', 'link', 'del', link], capture_output=True)


def free_subnet():
    """A /24 of the harness's range that no address of this machine is in."""
    addresses = json.loads(run(['ip', '-j', '-4', 'addr', 'show']))
    taken = set()
    for link in addresses:
        for entry in link.get('addr_info', []):
            address = ipaddress.ip_address(entry['local'])
            if address in NETWORK:
                taken.add(ipaddress.ip_network('%s/24' % address, strict=False))
    for subnet in NETWORK.subnets(new_prefix=24):
        if subnet not in taken:
            return subnet
    raise RuntimeError('every /24 of %s is taken by other runs' % NETWORK)


class Printer(object):
    """One virtual printer of a workstation; received() is every byte it got so far."""

    def __init__(self, host, name, port, sim_args):
        self.host = host
        self.name = name
        self.port = port
        self.link = os.path.join(host.folder, name.replace(' ', '_'))
        self.received_path = self.link + '.received'
        self.process = host.start_in_namespace(
            [os.path.join(host.fleet.bin, 'qtl-printer-sim'), '--link', self.link,
             '--received', self.received_path] + list(sim_args), self.link + '.log',
            host.sim_env)
        self.sim_args = list(sim_args)

    def received(self):
        try:
            with open(self.received_path, 'rb') as data:
                return data.read()
        except FileNotFoundError:
            return b''


class Host(object):
    """One workstation: its namespace, address, sshd, port monitor and printers."""

    def __init__(self, fleet, index, address):
        self.fleet = fleet
        self.index = index
        self.name = 'ws%02d' % index
        self.address = str(address)
        self.namespace = '%s%dh%d' % (PREFIX, os.getpid(), index)
        self.veth = '%s%dv%d' % (PREFIX, os.getpid(), index)
        self.folder = os.path.join(fleet.folder, 'hosts', self.name)
        self.remote_tmp = os.path.join(self.folder, 'ansible-tmp')
        self.processes = []
        self.printers = []
        self.sshd = None
        os.makedirs(os.path.join(self.folder, 'station'))
        os.makedirs(os.path.join(self.folder, 'home'))
        registry = os.path.join(self.folder, 'registry.reg')
        with open(registry, 'w', newline='') as out:
            out.write(REGISTRY)
        self.env = {
            # A home of the workstation's own: the sessions' shell does not
            # read the login scripts of the account that runs the harness.
            'HOME': os.path.join(self.folder, 'home'),
            'QTL_REGISTRY': registry,
            'QTL_RUNTIME_DIR': os.path.join(self.folder, 'run'),
            'QTL_EVENTLOG': os.path.join(self.folder, 'events.log'),
            'QTL_MONITOR': os.path.join(fleet.bin, 'qtl-monitor'),
            'XDG_STATE_HOME': os.path.join(self.folder, 'state'),
            # The station's history of this workstation alone, also where a
            # package made /var/lib/qtl on this machine.
            'QTL_HISTORY_DIR': os.path.join(self.folder, 'station'),
            'QTL_TIME_SCALE': fleet.tool_scale,
            'PATH': fleet.bin + ':/usr/local/bin:/usr/bin:/bin',
        }
        self.sim_env = dict(os.environ, **self.env)
        self.sim_env['QTL_TIME_SCALE'] = fleet.sim_scale
        self.sim_env.pop('QTL_DEBUG_OUTPUT', None)

    def make_network(self, bridge, prefix_length):
        run(['ip', 'netns', 'add', self.namespace])
        run(['ip', 'link', 'add', self.veth, 'type', 'veth', 'peer', 'name', 'eth0', 'netns',
             self.namespace])
        run(['ip', 'link', 'set', self.veth, 'master', bridge, 'up'])
        run(['ip', '-n', self.namespace, 'addr', 'add', '%s/%d' % (self.address, prefix_length),
             'dev', 'eth0'])
        run(['ip', '-n', self.namespace, 'link', 'set', 'eth0', 'up'])
        run(['ip', '-n', self.namespace, 'link', 'set', 'lo', 'up'])

    def start_in_namespace(self, argv, log_path, env):
        log = open(log_path, 'ab')
        try:
            process = subprocess.Popen(['ip', 'netns', 'exec', self.namespace] + argv,
                                       stdout=log, stderr=subprocess.STDOUT, env=env,
                                       stdin=subprocess.DEVNULL)
        finally:
            log.close()
        self.processes.append(process)
        return process

    def start_monitor(self):
        monitor = self.start_in_namespace([self.env['QTL_MONITOR']],
                                          os.path.join(self.folder, 'monitor.log'), self.sim_env)
        socket = os.path.join(self.env['QTL_RUNTIME_DIR'], 'tvqtllm')
        return monitor, socket

    def add_printer(self, name, port, sim_args=()):
        printer = Printer(self, name, port, sim_args)
        self.printers.append(printer)
        return printer

    def carrow(self, args, check=True):
        """carrow with the workstation's environment, run on the controller's side."""
        env = dict(os.environ, **self.env)
        env.pop('QTL_DEBUG_OUTPUT', None)
        result = subprocess.run([os.path.join(self.fleet.bin, 'carrow')] + args + ['--json'],
                                cwd=self.folder, env=env, capture_output=True, text=True,
                                timeout=COMMAND_LIMIT_S)
        if check and result.returncode != 0:
            raise RuntimeError('carrow %s on %s failed: %s' % (' '.join(args), self.name,
                                                                result.stdout + result.stderr))
        return json.loads(result.stdout)

    def write_sshd_config(self, host_key, authorized_keys):
        path = os.path.join(self.folder, 'sshd_config')
        settings = ' '.join('%s=%s' % item for item in sorted(self.env.items()))
        with open(path, 'w') as out:
            out.write('\n'.join([
                'ListenAddress %s' % self.address,
                'Port 22',
                'HostKey %s' % host_key,
                'PidFile none',
                'AuthorizedKeysFile %s' % authorized_keys,
                'PermitRootLogin prohibit-password',
                'PubkeyAuthentication yes',
                'PasswordAuthentication no',
                'KbdInteractiveAuthentication no',
                'UsePAM no',
                # The run's files live under /tmp, which every user may write.
                'StrictModes no',
                'UseDNS no',
                'PrintMotd no',
                'PermitUserEnvironment no',
                'MaxStartups 64',
                'LogLevel ERROR',
                'SetEnv %s' % settings,
                'Subsystem sftp internal-sftp',
                '',
            ]))
        return path

    def start_sshd(self, config):
        # sshd's own empty folder for its unprivileged child, which Debian's
        # service makes at boot; it is left in place for the service.
        os.makedirs(PRIVSEP_DIR, mode=0o755, exist_ok=True)
        self.sshd = self.start_in_namespace([SSHD, '-D', '-e', '-f', config],
                                            os.path.join(self.folder, 'sshd.log'), os.environ)

    def cpu_seconds(self):
        """The processor time of the workstation's processes so far (its sshd with its
        sessions and what they ran, its port monitor and printers), with the children they
        waited for."""
        pids = subprocess.run(['ip', 'netns', 'pids', self.namespace], capture_output=True,
                              text=True).stdout
        ticks = 0
        for pid in pids.split():
            try:
                with open('/proc/%s/stat' % pid) as stat:
                    fields = stat.read().rsplit(')', 1)[1].split()
            except (OSError, IndexError):
                continue
            # utime, stime, cutime, cstime
            ticks += sum(int(value) for value in fields[11:15])
        return ticks / float(os.sysconf('SC_CLK_TCK'))

    def stop_sshd(self):
        """The workstation becomes unreachable: its sshd ends (its sessions too)."""
        stop_process(self.sshd)


class Fleet(object):
    """count workstations with the printers that printers_of(host) names."""

    def __init__(self, count, bin_dir, printers_of, sim_scale, tool_scale, prepare=None):
        self.bin = os.path.abspath(bin_dir)
        # QTL_TIME_SCALE of the virtual printers and of carrow on the
        # workstations.
        self.sim_scale = str(sim_scale)
        self.tool_scale = str(tool_scale)
        self.hosts = []
        self.bridge = '%s%db' % (PREFIX, os.getpid())
        self.folder = tempfile.mkdtemp(prefix='qtl-fleet-')
        self.bridge_made = False
        try:
            remove_leftovers()
            self.make_network(count)
            self.make_keys()
            for host in self.hosts:
                # What the caller adds to a workstation (its environment,
                # files of its own) before its sshd starts.
                if prepare is not None:
                    prepare(host)
            self.start(printers_of)
        except BaseException:
            self.close()
            raise

    def make_network(self, count):
        with open(NET_LOCK, 'a') as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.subnet = free_subnet()
            addresses = list(self.subnet.hosts())
            if count + 1 > len(addresses):
                raise RuntimeError('at most %d workstations fit a /24' % (len(addresses) - 1))
            run(['ip', 'link', 'add', self.bridge, 'type', 'bridge'])
            self.bridge_made = True
            run(['ip', 'addr', 'add', '%s/%d' % (addresses[0], self.subnet.prefixlen), 'dev',
                 self.bridge])
            run(['ip', 'link', 'set', self.bridge, 'up'])
        for index in range(1, count + 1):
            host = Host(self, index, addresses[index])
            self.hosts.append(host)
            host.make_network(self.bridge, self.subnet.prefixlen)

    def make_keys(self):
        keys = os.path.join(self.folder, 'keys')
        os.mkdir(keys, 0o700)
        self.client_key = os.path.join(keys, 'controller')
        run([SSH_KEYGEN, '-q', '-t', 'ed25519', '-N', '', '-C', 'qtl fleet controller', '-f',
             self.client_key])
        self.authorized_keys = os.path.join(keys, 'authorized_keys')
        shutil.copy(self.client_key + '.pub', self.authorized_keys)
        self.known_hosts = os.path.join(keys, 'known_hosts')
        with open(self.known_hosts, 'w') as known:
            for host in self.hosts:
                host_key = os.path.join(host.folder, 'ssh_host_ed25519_key')
                run([SSH_KEYGEN, '-q', '-t', 'ed25519', '-N', '', '-C', host.name, '-f',
                     host_key])
                with open(host_key + '.pub') as public:
                    known.write('%s %s\n' % (host.address, public.read().strip()))
                host.host_key = host_key

    def start(self, printers_of):
        monitors = []
        for host in self.hosts:
            host.start_sshd(host.write_sshd_config(host.host_key, self.authorized_keys))
            monitors.append(host.start_monitor())
            for name, port, sim_args in printers_of(host):
                host.add_printer(name, port, sim_args)
        for host, (monitor, socket) in zip(self.hosts, monitors):
            wait_until(lambda: os.path.exists(socket), 'the port monitor of %s' % host.name,
                       monitor)
            for index, printer in enumerate(host.printers):
                wait_until(lambda: os.path.lexists(printer.link), 'the virtual printer',
                           printer.process)
                host.carrow(['printers', 'add', printer.name, '--port', printer.port,
                             '--device', printer.link] + (['--default'] if index == 0 else []))
            wait_until(lambda: self.ssh_port_open(host), 'the sshd of %s' % host.name,
                       host.sshd)

    @staticmethod
    def ssh_port_open(host):
        listening = subprocess.run(['ip', 'netns', 'exec', host.namespace, 'ss', '-Hltn',
                                    'src', host.address], capture_output=True, text=True)
        return ':22' in listening.stdout

    def ssh_args(self):
        """The SSH options of the controller: this run's key and host keys, no other config."""
        return ('-F none -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=yes '
                '-o UserKnownHostsFile=%s -o ConnectTimeout=5 -o ServerAliveInterval=5 '
                '-o ServerAliveCountMax=3' % self.known_hosts)

    def inventory(self, group_vars, host_vars=None):
        """A YAML inventory (as JSON, which YAML reads) of every workstation."""
        host_vars = host_vars or {}
        hosts = {}
        for host in self.hosts:
            entry = {
                'ansible_host': host.address,
                'ansible_remote_tmp': host.remote_tmp,
            }
            entry.update(host_vars.get(host.name, {}))
            hosts[host.name] = entry
        variables = {
            'ansible_user': 'root',
            'ansible_python_interpreter': workstation_python(),
            'ansible_ssh_private_key_file': self.client_key,
            'ansible_ssh_common_args': self.ssh_args(),
        }
        variables.update(group_vars)
        path = os.path.join(self.folder, 'inventory.yml')
        with open(path, 'w') as out:
            json.dump({'qtl_workstations': {'hosts': hosts, 'vars': variables}}, out, indent=1)
        return path

    def ansible_env(self, collections, extra=None):
        env = dict(os.environ)
        env.pop('QTL_DEBUG_OUTPUT', None)
        env.update({
            # The collection's recommended settings (pipelining, one SSH
            # connection per workstation); the run's own paths below.
            'ANSIBLE_CONFIG': os.path.join(collections, 'ansible.cfg'),
            'ANSIBLE_COLLECTIONS_PATH': collections,
            'ANSIBLE_HOME': os.path.join(self.folder, 'ansible-home'),
            'ANSIBLE_LOCAL_TEMP': os.path.join(self.folder, 'ansible-local'),
            'ANSIBLE_SSH_CONTROL_PATH_DIR': os.path.join(self.folder, 'cp'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': 'false',
            'ANSIBLE_LOCALHOST_WARNING': 'false',
            'ANSIBLE_HOST_KEY_CHECKING': 'true',
            'ANSIBLE_CALLBACKS_ENABLED': 'talvik.qtl.fleet_report',
            'ANSIBLE_SSH_RETRIES': '0',
        })
        env.update(extra or {})
        return env

    def close(self):
        for host in self.hosts:
            for process in host.processes:
                with contextlib.suppress(Exception):
                    stop_process(process, limit=5)
        for host in self.hosts:
            subprocess.run(['ip', 'link', 'del', host.veth], capture_output=True)
            remove_namespace(host.namespace)
        if self.bridge_made:
            subprocess.run(['ip', 'link', 'del', self.bridge], capture_output=True)
        if os.environ.get("QTL_FLEET_KEEP"):
            print("kept", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)


def raise_on_signals():
    """SIGTERM and SIGHUP end the run through its clean-up, like Ctrl-C."""
    def stop(signum, frame):
        raise KeyboardInterrupt('signal %d' % signum)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
