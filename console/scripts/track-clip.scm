;; Tracks a video file off line, cleans the polygons up, finds the models
;; and lists the events, as the interactive program's Capture, Models and
;; Events commands do.  Run from the top of the house:
;;   build/console/caldrakit console/scripts/track-clip.scm
(define clip "build/examples/lift-block.Jpeg")
(define (vector-map f v) (list->vector (map f (vector->list v))))

;; The colour and motion tracker over every frame (polygons, hulled).
(define tracked (meteor-track-video-file clip "Jpeg" #f #f #f #f #t #t #t 24 60 4 200 8))

;; Clean-up: convex hulls, then one object order over the whole movie.
(define hulls (convex-hull-of-polygon-movie (second tracked)))
(set! *polygon-movie*
      (polygon-correspondence (vector-map (lambda (frame) (map vector->list (vector->list frame))) hulls)
                              5 1. 1. 1. 0.15))

;; The models: the minimal stable models of each frame, then one a frame.
(set! *kinematic-models*
      (circumscription (vector-map simplified-minimal-polygon-kinematic-models *polygon-movie*)))

;; The force-dynamic relations, with the programs' frame tolerance.
(set! *delta* 2)
(precompute!)

;; Every instance of every event of the set (distinct objects), then the
;; primitive relations, each printed when it occurs.
(set! *event-definition-set-name* "default")
(define (instances head)
  (let bind ((variables (cdr head)) (chosen '()))
    (if (null? variables)
        (list (cons (car head) (reverse chosen)))
        (apply append
               (map (lambda (object) (if (member object chosen) '() (bind (cdr variables) (cons object chosen))))
                    (objects))))))
(define (show event)
  (let ((intervals (occurrences-of event)))
    (unless (null? intervals)
      (display (format-event event intervals))
      (newline))))
(for-each (lambda (definition) (for-each show (instances (car definition)))) (aggregate-event-types))
(newline)
(define (pairs relation ordered?)
  (for-each (lambda (x)
              (for-each (lambda (y) (when (or ordered? (<= x y)) (show (list relation x y)))) (objects)))
            (objects)))
(for-each (lambda (x) (show (list 'supported? x))) (objects))
(pairs 'supports? #t)
(pairs 'contacts? #f)
(pairs 'attached? #f)
