#!/usr/bin/perl
# A relaying RTSP server (RTSP::Server from librtsp-server-perl) for the
# interoperability tests: sources ANNOUNCE and RECORD on the source port,
# players PLAY the same mount on the client port. Loopback only.
#   rtsp-server.pl <address> <client port> <source port> <rtp start port>
use strict;
use warnings;
use AnyEvent;
use RTSP::Server;

my ($addr, $client_port, $source_port, $rtp_port) = @ARGV;
$| = 1;
my $srv = RTSP::Server->new(
    log_level             => $ENV{RTSP_SERVER_LOG_LEVEL} // 1,
    max_clients           => 1000,
    client_listen_port    => $client_port,
    source_listen_port    => $source_port,
    rtp_start_port        => $rtp_port,
    client_listen_address => $addr,
    source_listen_address => $addr,
);
$srv->listen;
print "LISTENING\n";
my $cv = AnyEvent->condvar;
my $sig = AnyEvent->signal(signal => 'TERM', cb => sub { $cv->send });
$cv->recv;
