// The command line of the SMPP peers: "--help" (or "-h") prints the usage
// text on stdout and exits 0; any other argument prints it on stderr and
// exits 2. Neither peer takes arguments.
'use strict';

module.exports = function checkArguments(usage) {
  const args = process.argv.slice(2);
  if (args.length === 0) return;
  if (args.length === 1 && (args[0] === '--help' || args[0] === '-h')) {
    process.stdout.write(usage);
    process.exit(0);
  }
  process.stderr.write(usage);
  process.exit(2);
};
