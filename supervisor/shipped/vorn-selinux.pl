#!/usr/bin/perl
# Brings the SELinux labels of a version tree up to date: run by the launcher with the tree's root
# on an upgrade. Without SELinux on this machine there is nothing to label.
use strict;
use warnings;

my $root = shift @ARGV or die "usage: $0 <version tree>\n";
my $enabled = -x '/usr/sbin/selinuxenabled' && system('/usr/sbin/selinuxenabled') == 0;
unless ($enabled) {
    print "SELinux is not enabled: nothing to do for $root\n";
    exit 0;
}
my $status = system('/sbin/restorecon', '-R', $root);
exit($status == 0 ? 0 : 1);
